#include "cabac_writer.h"

#include <algorithm>
#include <stdexcept>

namespace zavva {
namespace {

// (m, n) of context variables 0..35: mb_type (I), mb_skip_flag and mb_type
// (P, B), from H.264's initialisation tables; row 0 for I slices, rows 1..3
// for P and B slices with cabac_init_idc 0..2.
const signed char kInit[4][36][2] = {
    {{20, -15}, {2, 54}, {3, 74}, {20, -15}, {2, 54}, {3, 74}, {-28, 127}, {-23, 104}, {-6, 53},
     {-1, 54}, {7, 51}},
    {{20, -15}, {2, 54}, {3, 74}, {20, -15}, {2, 54}, {3, 74}, {-28, 127}, {-23, 104}, {-6, 53},
     {-1, 54}, {7, 51}, {23, 33}, {23, 2}, {21, 0}, {1, 9}, {0, 49}, {-37, 118}, {5, 57},
     {-13, 78}, {-11, 65}, {1, 62}, {12, 49}, {-4, 73}, {17, 50}, {18, 64}, {9, 43}, {29, 0},
     {26, 67}, {16, 90}, {9, 104}, {-46, 127}, {-20, 104}, {1, 67}, {-13, 78}, {-11, 65}, {1, 62}},
    {{20, -15}, {2, 54}, {3, 74}, {20, -15}, {2, 54}, {3, 74}, {-28, 127}, {-23, 104}, {-6, 53},
     {-1, 54}, {7, 51}, {22, 25}, {34, 0}, {16, 0}, {-2, 9}, {4, 41}, {-29, 118}, {2, 65},
     {-6, 71}, {-13, 79}, {5, 52}, {9, 50}, {-3, 70}, {10, 54}, {26, 34}, {19, 22}, {40, 0},
     {57, 2}, {41, 36}, {26, 69}, {-45, 127}, {-15, 101}, {-4, 76}, {-6, 71}, {-13, 79}, {5, 52}},
    {{20, -15}, {2, 54}, {3, 74}, {20, -15}, {2, 54}, {3, 74}, {-28, 127}, {-23, 104}, {-6, 53},
     {-1, 54}, {7, 51}, {29, 16}, {25, 0}, {14, 0}, {-10, 51}, {-3, 62}, {-27, 99}, {26, 16},
     {-4, 85}, {-24, 102}, {5, 57}, {6, 57}, {-17, 73}, {14, 57}, {20, 40}, {20, 10}, {29, 0},
     {54, 0}, {37, 42}, {12, 97}, {-32, 127}, {-22, 117}, {-2, 74}, {-4, 85}, {-24, 102}, {5, 57}},
};

// The few more the flat intra macroblock needs: mb_qp_delta (60),
// intra_chroma_pred_mode (64) and coded_block_flag of the luma DC (85..88),
// per row as above.
struct Extra {
    int ctxIdx;
    signed char mn[4][2];
};
const Extra kExtra[] = {
    {60, {{0, 41}, {0, 41}, {0, 41}, {0, 41}}},
    {64, {{-9, 83}, {-9, 83}, {-9, 83}, {-9, 83}}},
    {85, {{-17, 123}, {-7, 92}, {0, 80}, {11, 80}}},
    {86, {{-12, 115}, {-5, 89}, {-5, 89}, {5, 76}}},
    {87, {{-16, 122}, {-7, 96}, {-7, 94}, {2, 84}}},
    {88, {{-11, 115}, {-13, 108}, {-4, 92}, {5, 78}}},
};

const std::uint8_t kRangeLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158},  {90, 110, 130, 150},  {85, 104, 123, 142},  {81, 99, 117, 135},
    {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},   {66, 80, 95, 110},
    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},
    {41, 50, 59, 69},     {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},
    {33, 41, 48, 56},     {32, 39, 46, 53},     {30, 37, 43, 50},     {29, 35, 41, 48},
    {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},     {23, 28, 33, 39},
    {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},
    {14, 18, 21, 24},     {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},
    {12, 14, 17, 20},     {11, 14, 16, 19},     {11, 13, 15, 18},     {10, 12, 15, 17},
    {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},      {8, 10, 12, 14},
    {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2},
};

const std::uint8_t kNextLps[64] = {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
                                   13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
                                   24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
                                   33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};

}  // namespace

bool CabacWriter::ContextKnown(int ctxIdx) {
    if (ctxIdx >= 0 && ctxIdx < 36) return true;
    for (const Extra& e : kExtra)
        if (e.ctxIdx == ctxIdx) return true;
    return false;
}

CabacWriter::CabacWriter(BitWriter* out, bool intraSlice, int cabacInitIdc, int sliceQp) : m_out(out) {
    if (!intraSlice && (cabacInitIdc < 0 || cabacInitIdc > 2)) throw std::invalid_argument("cabac_init_idc");
    const int row = intraSlice ? 0 : 1 + cabacInitIdc;
    const int qp = std::clamp(sliceQp, 0, 51);
    auto init = [this, qp](int i, const signed char* mn) {
        const int pre = std::clamp(((mn[0] * qp) >> 4) + mn[1], 1, 126);
        m_state[i] = static_cast<std::uint8_t>(pre <= 63 ? 63 - pre : pre - 64);
        m_mps[i] = pre <= 63 ? 0 : 1;
    };
    for (int i = 0; i < 36; ++i) init(i, kInit[row][i]);
    for (const Extra& e : kExtra) init(e.ctxIdx, e.mn[row]);
}

void CabacWriter::Restart() {
    m_low = 0;
    m_range = 510;
    m_firstBit = true;
    m_outstanding = 0;
}

void CabacWriter::Decision(int ctxIdx, unsigned bin) {
    if (!ContextKnown(ctxIdx)) throw std::out_of_range("context");
    std::uint8_t& state = m_state[ctxIdx];
    const std::uint32_t lps = kRangeLps[state][(m_range >> 6) & 3];
    m_range -= lps;
    if (bin != m_mps[ctxIdx]) {
        m_low += m_range;
        m_range = lps;
        if (state == 0) m_mps[ctxIdx] = static_cast<std::uint8_t>(1 - m_mps[ctxIdx]);
        state = kNextLps[state];
    } else if (state < 62) {
        ++state;
    }
    Renormalize();
}

void CabacWriter::Terminate(unsigned bin) {
    m_range -= 2;
    if (bin != 0) {
        m_low += m_range;
        Flush();
    } else {
        Renormalize();
    }
}

void CabacWriter::Flush() {
    m_range = 2;
    Renormalize();
    PutBit((m_low >> 9) & 1u);
    m_out->Bits(((m_low >> 7) & 3u) | 1u, 2);
}

void CabacWriter::Renormalize() {
    while (m_range < 256) {
        if (m_low < 256) {
            PutBit(0);
        } else if (m_low >= 512) {
            m_low -= 512;
            PutBit(1);
        } else {
            m_low -= 256;
            ++m_outstanding;
        }
        m_range <<= 1;
        m_low <<= 1;
    }
}

void CabacWriter::PutBit(unsigned bit) {
    if (m_firstBit) {
        m_firstBit = false;
    } else {
        m_out->Bit(bit);
    }
    for (; m_outstanding > 0; --m_outstanding) m_out->Bit(1u - bit);
}

}  // namespace zavva
