/*
 * Builds the list of target formats, each joining a title and file extension to the UMC types of
 * its container, video and audio.
 */
#include "StreamInfo.h"

CStreamInfo::CStreamInfo(LPCTSTR lpszTitle, LPCTSTR lpszExt, UINT nSystem, UINT nVideo, UINT nAudio)
    : m_strTitle(lpszTitle), m_strExt(lpszExt), m_nSystemType(nSystem), m_nVideoType(nVideo), m_nAudioType(nAudio)
{
}

void CStreamInfoArray::GetDefaultStreamInfos(CStreamInfoArray& infos)
{
    // Without this a second call would append the four entries again.
    infos.RemoveAll();
    infos.Add(CStreamInfo(u"MPEG-2 Program Stream", u"mpg", UMC::MPEG2_PROGRAMM_STREAM, UMC::MPEG2_VIDEO,
                          UMC::MPEG1_AUDIO_LAYER2));
    infos.Add(CStreamInfo(u"MPEG-2 Transport Stream", u"ts", UMC::MPEG2_TRANSPORT_STREAM, UMC::MPEG2_VIDEO,
                          UMC::MPEG1_AUDIO_LAYER2));
    infos.Add(CStreamInfo(u"MPEG-4 H.264/AAC", u"mp4", UMC::MP4_ATOM_STREAM, UMC::H264_VIDEO, UMC::AAC_AUDIO));
    // UNDEF_VIDEO marks a format that carries sound only.
    infos.Add(
        CStreamInfo(u"MP3 Audio", u"mp3", UMC::MPEG1_PURE_AUDIO_STREAM, UMC::UNDEF_VIDEO, UMC::MPEG1_AUDIO_LAYER3));
}
