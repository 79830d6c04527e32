// Stream type numbers of the transcoder's formats. Audio types are the numbers the callers store in
// their jobs; system types are bits, so callers can test a set of them at once.
#pragma once

namespace UMC {

enum AudioStreamType : unsigned int {
    UNDEF_AUDIO = 0,
    AC3_AUDIO = 4,
    MPEG1_AUDIO_LAYER2 = 0x120,
    MPEG1_AUDIO_LAYER3 = 0x140,
    AAC_AUDIO = 0x800,
};

enum VideoStreamType : unsigned int {
    UNDEF_VIDEO = 0,
    MPEG2_VIDEO = 2,
    H264_VIDEO = 8,
};

enum SystemStreamType : unsigned int {
    UNDEF_STREAM = 0,
    MPEG1_PURE_AUDIO_STREAM = 0x20,
    MPEG2_PROGRAMM_STREAM = 0x80,
    MPEG2_TRANSPORT_STREAM = 0x200,
    MP4_ATOM_STREAM = 0x400,
};

// Containers whose audio keeps its source rate whatever the quality (broadcast-style streams).
constexpr unsigned int SYSTEM_KEEPS_AUDIO_RATE = 0x1280;

}  // namespace UMC
