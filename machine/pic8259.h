// The two 8259A programmable interrupt controllers of the PC: the master at 20h/21h (IRQ 0-7),
// the slave at A0h/A1h (IRQ 8-15) cascaded into the master's IR2, and the edge/level control
// registers at 4D0h/4D1h that the south bridge adds for PCI lines.
#pragma once
#include <cstdint>

namespace machine {

// One 8259A. Inputs are lines with a level; a line is edge or level triggered.
class Pic8259 {
public:
    // ICW1-ICW4 as a PC BIOS writes them: ICW1 11h (edge, cascade, ICW4), vector base, cascade
    // byte (master: slave on IR2; slave: identity 2), ICW4 01h (8086 mode, normal EOI).
    void biosInit(uint8_t vectorBase, uint8_t cascade, uint8_t mask);

    // Port accesses: command (even address) and data (odd address).
    void writeCommand(uint8_t v);
    void writeData(uint8_t v);
    uint8_t readCommand();
    uint8_t readData() const { return imr_; }

    // The input of line ir is high or low.
    void setLevel(int ir, bool high);
    // A request latched at the input as an edge would be, whatever the line's trigger mode.
    void request(int ir);
    // Level triggering of the lines (bit per line), on top of ICW1's LTIM.
    void setLevelMode(uint8_t bits) { elcr_ = bits; }
    uint8_t levelMode() const { return elcr_; }

    // INT output: an unmasked request of higher priority than every line in service.
    bool intOut() const { return pending() >= 0; }
    // Interrupt acknowledge: the line taken into service (7 when none: the spurious request).
    // Returns the line; sets spurious when no request stood.
    int acknowledge(bool& spurious);
    uint8_t vectorBase() const { return icw2_ & 0xF8; }
    uint8_t cascadeLines() const { return icw3_; }

    uint8_t irr() const;
    uint8_t isr() const { return isr_; }
    uint8_t imr() const { return imr_; }

private:
    int pending() const;  // line that would be taken, -1 when none
    int highestInService() const;
    int priorityOf(int ir) const { return (ir - lowest_ - 1) & 7; }  // 0 highest
    void eoi(int ir);

    uint8_t level_ = 0;   // input lines as they stand
    uint8_t latch_ = 0;   // edge-sense latches
    uint8_t forced_ = 0;  // requests latched by request()
    uint8_t elcr_ = 0;
    uint8_t imr_ = 0xFF, isr_ = 0;
    uint8_t icw1_ = 0x11, icw2_ = 0, icw3_ = 0, icw4_ = 0x01;
    int initStep_ = 0;  // 0 operating; 2, 3, 4: the ICW expected next
    int lowest_ = 7;    // line of lowest priority
    bool readIsr_ = false, poll_ = false, specialMask_ = false, autoRotate_ = false;
};

// Master and slave as a PC wires them, with the interrupt lines numbered 0-15.
class PicPair {
public:
    void biosInit(uint8_t masterMask, uint8_t slaveMask);
    void setLine(int line, bool high);
    void request(int line);
    // The processor's INTR input.
    bool intr() const { return master_.intOut(); }
    // The acknowledge cycle: the vector the processor calls.
    uint8_t acknowledge();

    uint8_t readPort(uint16_t port);
    void writePort(uint16_t port, uint8_t v);

    Pic8259& master() { return master_; }
    Pic8259& slave() { return slave_; }
    const Pic8259& master() const { return master_; }
    const Pic8259& slave() const { return slave_; }
    // Edge/level control of lines 0-15 (4D0h/4D1h).
    uint16_t elcr() const { return static_cast<uint16_t>(master_.levelMode() | slave_.levelMode() << 8); }

private:
    void cascade() { master_.setLevel(2, slave_.intOut()); }
    Pic8259 master_, slave_;
};

}  // namespace machine
