#include "pcm_h264_writer.h"

#include "rbsp_writer.h"

namespace winrt {
namespace {

constexpr int kLog2MaxFrameNum = 16;
constexpr int kNalSps = 7, kNalPps = 8, kNalIdr = 5, kNalSlice = 1;
constexpr std::uint32_t kMbTypeIPcm = 25;         // in I slices
constexpr std::uint32_t kMbTypeIPcmInP = 5 + 25;  // intra types follow the five P types

}  // namespace

int LevelOf(const StreamShape& shape) {
    const int mbs = (shape.width / 16) * (shape.height / 16);
    // Smallest level whose frame size admits the picture; PCM exceeds every
    // level's bit rate anyway, which decoders do not enforce.
    if (mbs <= 396) return 30;
    if (mbs <= 1620) return 31;
    if (mbs <= 5120) return 32;
    if (mbs <= 8192) return 40;
    return 51;
}

std::vector<std::uint8_t> SequenceParameterSet(const StreamShape& shape) {
    RbspWriter w;
    w.Bits(66, 8);    // Baseline
    w.Bits(0xC0, 8);  // constraint_set0 and set1: Constrained Baseline
    w.Bits(static_cast<std::uint32_t>(LevelOf(shape)), 8);
    w.Ue(0);  // seq_parameter_set_id
    w.Ue(kLog2MaxFrameNum - 4);
    w.Ue(2);  // pic_order_cnt_type 2: output order is decoding order
    w.Ue(1);  // max_num_ref_frames
    w.Flag(false);  // gaps_in_frame_num_value_allowed_flag
    w.Ue(static_cast<std::uint32_t>(shape.width / 16 - 1));
    w.Ue(static_cast<std::uint32_t>(shape.height / 16 - 1));
    w.Flag(true);  // frame_mbs_only_flag
    w.Flag(true);  // direct_8x8_inference_flag
    const int cropRight = (shape.width - shape.cropWidth) / 2;
    const int cropBottom = (shape.height - shape.cropHeight) / 2;
    const bool crop = cropRight != 0 || cropBottom != 0;
    w.Flag(crop);
    if (crop) {
        w.Ue(0);
        w.Ue(static_cast<std::uint32_t>(cropRight));
        w.Ue(0);
        w.Ue(static_cast<std::uint32_t>(cropBottom));
    }
    w.Flag(true);  // vui_parameters_present_flag
    w.Flag(false);  // aspect_ratio_info_present_flag
    w.Flag(false);  // overscan_info_present_flag
    const bool signal = shape.videoFormat != 5 || shape.fullRange || shape.colourDescription;
    w.Flag(signal);  // video_signal_type_present_flag
    if (signal) {
        w.Bits(static_cast<std::uint32_t>(shape.videoFormat), 3);
        w.Flag(shape.fullRange);
        w.Flag(shape.colourDescription);
        if (shape.colourDescription) {
            w.Bits(static_cast<std::uint32_t>(shape.colourPrimaries), 8);
            w.Bits(static_cast<std::uint32_t>(shape.transferCharacteristics), 8);
            w.Bits(static_cast<std::uint32_t>(shape.matrixCoefficients), 8);
        }
    }
    w.Flag(false);  // chroma_loc_info_present_flag
    w.Flag(shape.fps > 0);  // timing_info_present_flag
    if (shape.fps > 0) {
        w.Bits(1, 32);  // num_units_in_tick
        w.Bits(static_cast<std::uint32_t>(2 * shape.fps), 32);  // time_scale: two ticks a frame
        w.Flag(true);  // fixed_frame_rate_flag
    }
    w.Flag(false);  // nal_hrd_parameters_present_flag
    w.Flag(false);  // vcl_hrd_parameters_present_flag
    w.Flag(false);  // pic_struct_present_flag
    w.Flag(true);   // bitstream_restriction_flag: no reordering, one frame buffered
    w.Flag(true);   // motion_vectors_over_pic_boundaries_flag
    w.Ue(0);        // max_bytes_per_pic_denom
    w.Ue(0);        // max_bits_per_mb_denom
    w.Ue(15);       // log2_max_mv_length_horizontal
    w.Ue(15);       // log2_max_mv_length_vertical
    w.Ue(0);        // max_num_reorder_frames
    w.Ue(1);        // max_dec_frame_buffering
    w.TrailingBits();
    std::vector<std::uint8_t> out;
    AppendNalUnit(3, kNalSps, w.Bytes(), &out);
    return out;
}

std::vector<std::uint8_t> PictureParameterSet() {
    RbspWriter w;
    w.Ue(0);        // pic_parameter_set_id
    w.Ue(0);        // seq_parameter_set_id
    w.Flag(false);  // entropy_coding_mode_flag: CAVLC
    w.Flag(false);  // bottom_field_pic_order_in_frame_present_flag
    w.Ue(0);        // num_slice_groups_minus1
    w.Ue(0);        // num_ref_idx_l0_default_active_minus1
    w.Ue(0);        // num_ref_idx_l1_default_active_minus1
    w.Flag(false);  // weighted_pred_flag
    w.Bits(0, 2);   // weighted_bipred_idc
    w.Se(0);        // pic_init_qp_minus26
    w.Se(0);        // pic_init_qs_minus26
    w.Se(0);        // chroma_qp_index_offset
    w.Flag(true);   // deblocking_filter_control_present_flag
    w.Flag(false);  // constrained_intra_pred_flag
    w.Flag(false);  // redundant_pic_cnt_present_flag
    w.TrailingBits();
    std::vector<std::uint8_t> out;
    AppendNalUnit(3, kNalPps, w.Bytes(), &out);
    return out;
}

void AppendPicture(const StreamShape& shape, const PictureCoding& coding, const Nv12Picture& picture,
                   std::vector<std::uint8_t>* out) {
    if (coding.idr) {
        const auto sps = SequenceParameterSet(shape);
        const auto pps = PictureParameterSet();
        out->insert(out->end(), sps.begin(), sps.end());
        out->insert(out->end(), pps.begin(), pps.end());
    }
    RbspWriter w;
    w.Ue(0);                     // first_mb_in_slice
    w.Ue(coding.idr ? 7u : 5u);  // slice_type: I or P, the same for every slice
    w.Ue(0);                     // pic_parameter_set_id
    w.Bits(static_cast<std::uint32_t>(coding.frameNum) & ((1u << kLog2MaxFrameNum) - 1), kLog2MaxFrameNum);
    if (coding.idr) w.Ue(static_cast<std::uint32_t>(coding.idrPicId));
    if (!coding.idr) {
        w.Flag(false);  // num_ref_idx_active_override_flag
        w.Flag(false);  // ref_pic_list_modification_flag_l0
    }
    if (coding.idr) {
        w.Flag(false);  // no_output_of_prior_pics_flag
        w.Flag(false);  // long_term_reference_flag
    } else {
        w.Flag(false);  // adaptive_ref_pic_marking_mode_flag
    }
    w.Se(0);  // slice_qp_delta
    w.Ue(1);  // disable_deblocking_filter_idc: PCM samples stay as they are
    for (int my = 0; my < shape.height / 16; ++my) {
        for (int mx = 0; mx < shape.width / 16; ++mx) {
            if (!coding.idr) w.Ue(0);  // mb_skip_run
            w.Ue(coding.idr ? kMbTypeIPcm : kMbTypeIPcmInP);
            w.AlignWithZeros();  // pcm_alignment_zero_bit
            for (int y = 0; y < 16; ++y) {
                const std::uint8_t* row =
                    picture.luma + static_cast<std::ptrdiff_t>(my * 16 + y) * picture.lumaPitch + mx * 16;
                for (int x = 0; x < 16; ++x) w.Byte(row[x]);
            }
            for (int plane = 0; plane < 2; ++plane) {
                for (int y = 0; y < 8; ++y) {
                    const std::uint8_t* row =
                        picture.chroma + static_cast<std::ptrdiff_t>(my * 8 + y) * picture.chromaPitch + mx * 16;
                    for (int x = 0; x < 8; ++x) w.Byte(row[2 * x + plane]);
                }
            }
        }
    }
    w.TrailingBits();
    AppendNalUnit(coding.idr ? 3 : 2, coding.idr ? kNalIdr : kNalSlice, w.Bytes(), out);
}

}  // namespace winrt
