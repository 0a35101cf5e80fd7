#include "machine/portbus.h"

namespace machine {

PortBus::Handle PortBus::claim(PortHandler h) {
    forget();
    handlers_.emplace_back(next_, std::move(h));
    return next_++;
}

void PortBus::release(Handle h) {
    forget();
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it)
        if (it->first == h) {
            handlers_.erase(it);
            return;
        }
}

void PortBus::move(Handle h, uint16_t newBase) {
    forget();
    for (auto& [id, ph] : handlers_)
        if (id == h) ph.base = newBase;
}

PortHandler* PortBus::find(uint16_t port) {
    Found& f = found_[port & (found_.size() - 1)];
    if (port == f.port) return f.handler;
    PortHandler* h = nullptr;
    for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it)
        if (port >= it->second.base && port - it->second.base < it->second.size) {
            h = &it->second;
            break;
        }
    f = {port, h};
    return h;
}

uint32_t PortBus::read(uint16_t port, int width) {
    PortHandler* h = find(port);
    // Accesses wider than the device's range split into bytes; unclaimed lanes float high.
    if (h && h->read && port - h->base + width <= h->size) return h->read(port - h->base, width);
    if (width == 1) return h && h->read ? h->read(port - h->base, 1) & 0xFF : 0xFF;
    return readBytes(width, [&](int i) { return read(static_cast<uint16_t>(port + i), 1); });
}

Time PortBus::changesAt(uint16_t port, int width) {
    PortHandler* h = find(port);
    return h && h->changesAt ? h->changesAt(static_cast<uint16_t>(port - h->base), width) : kNever;
}

void PortBus::write(uint16_t port, uint32_t value, int width) {
    PortHandler* h = find(port);
    if (h && h->write && port - h->base + width <= h->size) {
        h->write(port - h->base, value, width);
        return;
    }
    if (width == 1) return;
    writeBytes(value, width, [&](int i, uint8_t b) { write(static_cast<uint16_t>(port + i), b, 1); });
}

}  // namespace machine
