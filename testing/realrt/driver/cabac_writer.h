// The arithmetic coder of H.264's CABAC, encoder side, for the few syntax
// elements the driver's slices need: decisions, the terminating bin, flush.
#pragma once

#include <cstdint>

#include "bit_writer.h"

namespace zavva {

class CabacWriter {
public:
    // Contexts for slice type I (cabacInitIdc ignored) or P/B with the
    // slice's cabac_init_idc, at the slice's QP.
    CabacWriter(BitWriter* out, bool intraSlice, int cabacInitIdc, int sliceQp);

    void Decision(int ctxIdx, unsigned bin);
    void Terminate(unsigned bin);  // a 1 also flushes
    // After PCM samples the engine starts again; contexts are kept.
    void Restart();

    static bool ContextKnown(int ctxIdx);

private:
    void Renormalize();
    void PutBit(unsigned bit);
    void Flush();

    BitWriter* m_out;
    std::uint32_t m_low = 0;
    std::uint32_t m_range = 510;
    bool m_firstBit = true;
    std::uint32_t m_outstanding = 0;
    static constexpr int kContexts = 89;
    std::uint8_t m_state[kContexts] = {};
    std::uint8_t m_mps[kContexts] = {};
};

}  // namespace zavva
