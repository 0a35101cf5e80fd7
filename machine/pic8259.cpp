#include "machine/pic8259.h"

namespace machine {

void Pic8259::biosInit(uint8_t vectorBase, uint8_t cascade, uint8_t mask) {
    writeCommand(0x11);
    writeData(vectorBase);
    writeData(cascade);
    writeData(0x01);
    writeData(mask);
}

uint8_t Pic8259::irr() const {
    bool ltim = icw1_ & 0x08;
    uint8_t lvl = ltim ? 0xFF : elcr_;
    return static_cast<uint8_t>((level_ & lvl) | (latch_ & ~lvl) | forced_);
}

int Pic8259::highestInService() const {
    for (int p = 0; p < 8; ++p) {
        int ir = (lowest_ + 1 + p) & 7;
        if (isr_ & (1 << ir)) return ir;
    }
    return -1;
}

int Pic8259::pending() const {
    uint8_t req = static_cast<uint8_t>(irr() & ~imr_);
    if (!req) return -1;
    // In special mask mode a line in service blocks only itself, and masked lines block nothing.
    uint8_t blocking = specialMask_ ? static_cast<uint8_t>(isr_ & ~imr_) : isr_;
    for (int p = 0; p < 8; ++p) {
        int ir = (lowest_ + 1 + p) & 7;
        uint8_t bit = static_cast<uint8_t>(1 << ir);
        if (!specialMask_ && (blocking & bit)) return -1;  // everything from here on is lower
        if (req & bit && !(blocking & bit)) return ir;
    }
    return -1;
}

void Pic8259::setLevel(int ir, bool high) {
    uint8_t bit = static_cast<uint8_t>(1 << ir);
    bool was = level_ & bit;
    if (high == was) return;
    if (high) {
        level_ |= bit;
        latch_ |= bit;  // rising edge
    } else {
        level_ &= static_cast<uint8_t>(~bit);
        latch_ &= static_cast<uint8_t>(~bit);  // an edge request must stay high until acknowledged
    }
}

void Pic8259::request(int ir) { forced_ |= static_cast<uint8_t>(1 << ir); }

int Pic8259::acknowledge(bool& spurious) {
    int ir = pending();
    spurious = ir < 0;
    if (spurious) return 7;  // no ISR bit is set for the default IR7
    uint8_t bit = static_cast<uint8_t>(1 << ir);
    latch_ &= static_cast<uint8_t>(~bit);
    forced_ &= static_cast<uint8_t>(~bit);
    if (icw4_ & 0x02) {  // automatic EOI
        if (autoRotate_) lowest_ = ir;
    } else {
        isr_ |= bit;
    }
    return ir;
}

void Pic8259::eoi(int ir) {
    if (ir >= 0) isr_ &= static_cast<uint8_t>(~(1 << ir));
}

void Pic8259::writeCommand(uint8_t v) {
    if (v & 0x10) {  // ICW1
        icw1_ = v;
        imr_ = 0;
        isr_ = 0;
        latch_ = 0;
        forced_ = 0;
        lowest_ = 7;
        readIsr_ = false;
        poll_ = false;
        specialMask_ = false;
        autoRotate_ = false;
        if (!(v & 0x01)) icw4_ = 0;  // no ICW4: its bits read as 0
        initStep_ = 2;
        return;
    }
    if (v & 0x08) {  // OCW3
        if (v & 0x02) readIsr_ = v & 0x01;
        poll_ = v & 0x04;
        if (v & 0x40) specialMask_ = v & 0x20;
        return;
    }
    // OCW2: R, SL, EOI in bits 7-5, the level in bits 2-0.
    int level = v & 7;
    switch (v >> 5) {
    case 1: eoi(highestInService()); break;  // non-specific EOI
    case 3: eoi(level); break;               // specific EOI
    case 5: {                                // rotate on non-specific EOI
        int ir = highestInService();
        eoi(ir);
        if (ir >= 0) lowest_ = ir;
        break;
    }
    case 4: autoRotate_ = true; break;   // rotate in automatic EOI mode (set)
    case 0: autoRotate_ = false; break;  // (clear)
    case 7:                              // rotate on specific EOI
        eoi(level);
        lowest_ = level;
        break;
    case 6: lowest_ = level; break;  // set priority
    default: break;                  // 2: no operation
    }
}

void Pic8259::writeData(uint8_t v) {
    switch (initStep_) {
    case 2:
        icw2_ = v;
        initStep_ = (icw1_ & 0x02) ? ((icw1_ & 0x01) ? 4 : 0) : 3;  // SNGL skips ICW3
        return;
    case 3:
        icw3_ = v;
        initStep_ = (icw1_ & 0x01) ? 4 : 0;
        return;
    case 4:
        icw4_ = v;
        initStep_ = 0;
        return;
    default: imr_ = v; return;  // OCW1
    }
}

uint8_t Pic8259::readCommand() {
    if (poll_) {  // a poll command: this read is the acknowledge
        poll_ = false;
        bool none = false;
        int ir = acknowledge(none);
        return none ? 0x00 : static_cast<uint8_t>(0x80 | ir);
    }
    return readIsr_ ? isr_ : irr();
}

void PicPair::biosInit(uint8_t masterMask, uint8_t slaveMask) {
    master_.biosInit(0x08, 0x04, masterMask);
    slave_.biosInit(0x70, 0x02, slaveMask);
}

void PicPair::setLine(int line, bool high) {
    if (line < 8) {
        if (line != 2) master_.setLevel(line, high);  // IR2 carries the slave
    } else {
        slave_.setLevel(line - 8, high);
        cascade();
    }
}

void PicPair::request(int line) {
    if (line < 8) master_.request(line);
    else {
        slave_.request(line - 8);
        cascade();
    }
}

uint8_t PicPair::acknowledge() {
    bool spurious = false;
    int ir = master_.acknowledge(spurious);
    uint8_t v;
    if (!spurious && (master_.cascadeLines() & (1 << ir))) {
        bool none = false;
        int sir = slave_.acknowledge(none);
        v = static_cast<uint8_t>(slave_.vectorBase() | sir);
        cascade();
    } else {
        v = static_cast<uint8_t>(master_.vectorBase() | ir);
    }
    return v;
}

uint8_t PicPair::readPort(uint16_t port) {
    switch (port) {
    case 0x20: return master_.readCommand();
    case 0x21: return master_.readData();
    case 0xA0: {
        uint8_t v = slave_.readCommand();
        cascade();  // a poll takes a request
        return v;
    }
    case 0xA1: return slave_.readData();
    case 0x4D0: return master_.levelMode();
    case 0x4D1: return slave_.levelMode();
    default: return 0xFF;
    }
}

void PicPair::writePort(uint16_t port, uint8_t v) {
    switch (port) {
    case 0x20: master_.writeCommand(v); break;
    case 0x21: master_.writeData(v); break;
    case 0xA0: slave_.writeCommand(v); break;
    case 0xA1: slave_.writeData(v); break;
    // IRQ 0, 1, 2, 8 and 13 are edge triggered on the board: their bits stay 0.
    case 0x4D0: master_.setLevelMode(v & 0xF8); break;
    case 0x4D1: slave_.setLevelMode(v & 0xDE); break;
    default: return;
    }
    cascade();
}

}  // namespace machine
