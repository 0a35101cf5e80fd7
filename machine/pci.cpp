#include "machine/pci.h"

namespace machine {

PciFunction::PciFunction(std::initializer_list<PciConfigRow> rows) { addRows(rows); }

void PciFunction::addRows(std::initializer_list<PciConfigRow> rows) { cfgRegs_.addRows(rows); }

void PciFunction::resetConfig() { cfgRegs_.reset(); }

void PciFunction::configWrite(uint8_t reg, uint8_t value) {
    uint8_t old = cfgRegs_.write(reg, value, writableBits(reg));
    configWritten(reg, old);
}

void PciFunction::configWriteWide(uint8_t reg, int width, uint32_t value) {
    writeBytes(value, width, [&](int i, uint8_t b) { configWrite(static_cast<uint8_t>(reg + i), b); });
}

void PciFunction::setConfig(uint8_t reg, uint8_t width, uint32_t value) { cfgRegs_.set(reg, width, value); }

uint32_t PciFunction::config32(uint8_t reg) const { return cfgRegs_.get(reg, 4); }

uint16_t PciFunction::config16(uint8_t reg) const { return static_cast<uint16_t>(cfgRegs_.get(reg, 2)); }

uint32_t PciFunction::peekConfig32(uint8_t reg) const {
    uint32_t v = 0;
    for (int i = 0; i < 4 && reg + i < 256; ++i) v |= static_cast<uint32_t>(peekConfig(static_cast<uint8_t>(reg + i))) << (8 * i);
    return v;
}

PciIoBar::PciIoBar(PortBus& ports, uint16_t size, PortHandler handler) : ports_(ports), handler_(std::move(handler)) {
    handler_.size = size;
}

PciIoBar::~PciIoBar() {
    if (handle_) ports_.release(handle_);
}

void PciIoBar::update(bool ioEnabled, uint16_t base) {
    if (!ioEnabled) {
        if (handle_) ports_.release(handle_);
        handle_ = 0;
    } else if (handle_) {
        ports_.move(handle_, base);
    } else {
        PortHandler h = handler_;
        h.base = base;
        handle_ = ports_.claim(std::move(h));
    }
}

PciBus::PciBus(PortBus& ports) : ports_(ports) {
    // Only a dword access reaches the address register; narrower ones go elsewhere (CF9h is
    // the reset control register of many chipsets) and are not modelled.
    addrHandle_ = ports_.claim({0xCF8, 4,
                                [this](uint16_t, int width) -> uint32_t { return width == 4 ? address_ : 0xFFFFFFFF; },
                                [this](uint16_t off, uint32_t v, int width) {
                                    if (width == 4 && off == 0) address_ = v & 0x80FFFFFC;
                                }});
    dataHandle_ = ports_.claim({0xCFC, 4, [this](uint16_t off, int w) { return readData(off, w); },
                                [this](uint16_t off, uint32_t v, int w) { writeData(off, v, w); }});
}

PciBus::~PciBus() {
    ports_.release(addrHandle_);
    ports_.release(dataHandle_);
}

void PciBus::attach(uint8_t bus, uint8_t device, uint8_t function, PciFunction* f) {
    functions_[static_cast<uint16_t>(bus << 8 | (device & 31) << 3 | (function & 7))] = f;
}

PciFunction* PciBus::at(uint8_t bus, uint8_t device, uint8_t function) const {
    auto it = functions_.find(static_cast<uint16_t>(bus << 8 | (device & 31) << 3 | (function & 7)));
    return it == functions_.end() ? nullptr : it->second;
}

PciFunction* PciBus::selected() const {
    if (!(address_ & 0x80000000)) return nullptr;
    return at(static_cast<uint8_t>(address_ >> 16), static_cast<uint8_t>(address_ >> 11 & 31),
              static_cast<uint8_t>(address_ >> 8 & 7));
}

// An absent function does not claim the cycle: the master aborts and reads all ones.
uint32_t PciBus::readData(uint16_t offset, int width) {
    PciFunction* f = selected();
    if (!f) return width == 4 ? 0xFFFFFFFF : (1u << (8 * width)) - 1;
    return readBytes(width, [&](int i) { return f->configRead(static_cast<uint8_t>((address_ & 0xFC) + offset + i)); });
}

void PciBus::writeData(uint16_t offset, uint32_t value, int width) {
    PciFunction* f = selected();
    if (!f) return;
    auto reg = static_cast<uint8_t>((address_ & 0xFC) + offset);
    f->noteBusWrite({reg, static_cast<uint8_t>(width), value});
    f->configWriteWide(reg, width, value);
}

}  // namespace machine
