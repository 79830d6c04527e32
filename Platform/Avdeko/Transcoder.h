// The transcoder engine: converts a recorded file into one of the offered target formats
// (StreamInfo.h) over FFmpeg, on a worker thread of its own.
#pragma once

#include <memory>

#include "CString.h"
#include "UmcStreamTypes.h"
#include "WinTypes.h"

namespace Avdeko {
struct TranscodeState;
}

// What one conversion is to do. Rates in bits per second; a rate of 0 leaves the rate to the
// encoder (its own default quality).
struct AFX_EXT_CLASS TranscoderParams {
    CString strInputFile;
    CString strParamFile;                      // not read: the formats need no parameter file
    CString strOutputFile;                     // must not exist yet: the engine never overwrites a file
    UINT nAudioStreamType = UMC::UNDEF_AUDIO;  // UNDEF_AUDIO: no sound in the output
    UINT nVideoStreamType = UMC::UNDEF_VIDEO;
    UINT nSystemStreamType = UMC::UNDEF_STREAM;
    double dFrameRate = 0;  // 0: the source's
    UINT nVideoBitRate = 0;
    UINT nAudioBitRate = 0;
    int nPriority = 1;  // 0 low, 1 normal, 2 high: niceness 10, 5, 0 of the conversion's threads
};

class AFX_EXT_CLASS CTranscoder {
public:
    // Answers of Init.
    enum {
        TRANSCODER_OK = 0,
        TRANSCODER_ERR_STATE = 1,      // already initialised
        TRANSCODER_ERR_PARAMS = 2,     // a combination the target format cannot carry
        TRANSCODER_ERR_INPUT = 3,      // the input cannot be read or holds no picture or sound at all
        TRANSCODER_ERR_OUTPUT = 4,     // the output exists, is the input, or cannot be created
        TRANSCODER_ERR_CODEC = 5,      // an encoder is missing or refuses the stream
        TRANSCODER_ERR_DECODER = 6,    // the input's picture or sound has no decoder that opens it
        TRANSCODER_ERR_NO_STREAM = 7,  // the input has picture or sound, but not what the job converts
    };

    CTranscoder();
    // Stops a running conversion and waits for its end.
    ~CTranscoder();
    CTranscoder(const CTranscoder&) = delete;
    CTranscoder& operator=(const CTranscoder&) = delete;

    // Analyses a file: its first video and first audio stream. Values of a missing stream stay
    // as they were; unknown rates are 0. TRUE when the file holds a video or an audio stream.
    BOOL GetStreamInfoVideo(LPCTSTR lpszFile, CString& strVideoType, UINT& nVideoBitRate, double& dFrameRate,
                            int& nWidth, int& nHeight, CString& strAudioType, int& nChannels, int& nSampleRate,
                            UINT& nAudioBitRate, UINT& nBitsPerSample);

    // Opens the input, the encoders and the output (created here, empty); 0 when the conversion
    // can run, else one of the errors above (nothing is left on disk then).
    int Init(TranscoderParams params);
    // Starts the conversion on its worker thread; FALSE when Init did not succeed or it ran before.
    BOOL Run();
    // Asks the conversion to end and waits for it (at most the time one packet takes). A stopped
    // or failed conversion leaves no output file behind.
    void Stop();

    BOOL IsRunning() const;
    // The conversion has written its whole output.
    BOOL IsFinished() const;
    // The conversion ended on an error (read, decode, encode or write).
    BOOL IsFailed() const;
    // 0 to 100.
    int GetProgress() const;
    // Why a failed conversion failed (the library's words); empty unless IsFailed.
    CString GetFailure() const;

private:
    std::shared_ptr<Avdeko::TranscodeState> m_state;
};
