// The processor's write-back cache as the bus masters see it. WBINVD: what the processor
// wrote reaches memory. The bus masters first catch up (what they fetched so far came before
// it), then memory is kept as it stands, for them to check that what they fetch later was
// written back.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "machine/audio_stream.h"

namespace machine {

class ProcessorCache {
public:
    void writeBack(const uint8_t* mem, uint32_t size) {
        for (auto& f : onWriteBack) f();
        if (!onWriteBack.empty()) written_.take(mem, size);
    }
    // Memory as the last WBINVD left it.
    const WrittenBack* writtenBack() const { return &written_; }
    std::vector<std::function<void()>> onWriteBack;  // each bus master, to catch up

private:
    WrittenBack written_;
};

}  // namespace machine
