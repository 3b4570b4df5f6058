// The openh264 encoding harness of the H.264 decoder tests.
#include "tests/support/openh264_encoder.h"

#include <wels/codec_api.h>

#include <cstring>

namespace zvtest {

std::string openh264Encode(const std::vector<std::string>& pictures, const Openh264Options& options)
{
    ISVCEncoder* encoder = nullptr;
    if (WelsCreateSVCEncoder(&encoder) != 0 || !encoder) {
        return std::string();
    }
    SEncParamExt param;
    encoder->GetDefaultParams(&param);
    param.iUsageType = CAMERA_VIDEO_REAL_TIME;
    param.fMaxFrameRate = options.frame_rate;
    param.iPicWidth = options.width;
    param.iPicHeight = options.height;
    param.iTargetBitrate = options.bitrate ? options.bitrate : 1000000;
    param.iRCMode = options.bitrate ? RC_BITRATE_MODE : RC_OFF_MODE;
    param.iEntropyCodingModeFlag = options.cabac ? 1 : 0;
    param.iSpatialLayerNum = 1;
    param.iTemporalLayerNum = 1;
    param.uiIntraPeriod = static_cast<unsigned>(options.intra_period);
    param.iNumRefFrame = options.reference_frames;
    param.iMultipleThreadIdc = 1;
    param.bEnableFrameSkip = false;
    param.bEnableDenoise = false;
    param.bEnableBackgroundDetection = false;
    param.bEnableAdaptiveQuant = false;
    param.bEnableSceneChangeDetect = false;
    param.bEnableLongTermReference = false;
    param.iLoopFilterDisableIdc = options.loop_filter_idc;
    if (!options.bitrate) {
        param.iMinQp = options.qp;
        param.iMaxQp = options.qp;
    }
    SSpatialLayerConfig& layer = param.sSpatialLayers[0];
    layer.uiProfileIdc = options.cabac ? PRO_MAIN : PRO_BASELINE;
    layer.iVideoWidth = options.width;
    layer.iVideoHeight = options.height;
    layer.fFrameRate = options.frame_rate;
    layer.iSpatialBitrate = param.iTargetBitrate;
    layer.iDLayerQp = options.qp;
    layer.sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
    layer.sSliceArgument.uiSliceNum = static_cast<unsigned>(options.slices);
    std::string stream;
    if (encoder->InitializeExt(&param) != 0) {
        WelsDestroySVCEncoder(encoder);
        return stream;
    }
    int format = videoFormatI420;
    encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    int luma = options.width * options.height;
    for (size_t n = 0; n < pictures.size(); ++n) {
        SSourcePicture pic;
        std::memset(&pic, 0, sizeof(pic));
        pic.iColorFormat = videoFormatI420;
        pic.iPicWidth = options.width;
        pic.iPicHeight = options.height;
        pic.iStride[0] = options.width;
        pic.iStride[1] = pic.iStride[2] = options.width / 2;
        unsigned char* data =
            reinterpret_cast<unsigned char*>(const_cast<char*>(pictures[n].data()));
        pic.pData[0] = data;
        pic.pData[1] = data + luma;
        pic.pData[2] = data + luma + luma / 4;
        pic.uiTimeStamp = static_cast<long long>(1000.0 * n / options.frame_rate);
        SFrameBSInfo info;
        std::memset(&info, 0, sizeof(info));
        if (encoder->EncodeFrame(&pic, &info) != cmResultSuccess) {
            stream.clear();
            break;
        }
        if (info.eFrameType == videoFrameTypeSkip) {
            continue;
        }
        for (int l = 0; l < info.iLayerNum; ++l) {
            const SLayerBSInfo& bs = info.sLayerInfo[l];
            int bytes = 0;
            for (int k = 0; k < bs.iNalCount; ++k) {
                bytes += bs.pNalLengthInByte[k];
            }
            stream.append(reinterpret_cast<const char*>(bs.pBsBuf), static_cast<size_t>(bytes));
        }
    }
    encoder->Uninitialize();
    WelsDestroySVCEncoder(encoder);
    return stream;
}

} // namespace zvtest
