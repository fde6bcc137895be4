// The AMR coders as the voice engine's external coders: a 1 kHz tone captured by one engine,
// encoded by our AMR or AMR-WB encoder in either RFC 4867 packing, carried over the loopback
// transport and decoded by our decoder in the other engine must arrive with its frequency.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "codecs/amr/amrcodec.h"
#include "codecs/amr/amrwbcodec.h"
#include "testcall.h"
#include "toneanalysis.h"

namespace mdl {
namespace {

using namespace std::chrono_literals;

struct Case {
    const char* name;
    bool wideband;
    const char* fmtp;
};

class AmrThroughEngines : public ::testing::TestWithParam<Case> {};

TEST_P(AmrThroughEngines, ToneArrivesAtTheFarEnd) {
    const Case& c = GetParam();
    const int rateHz = c.wideband ? 16000 : 8000;
    const int payloadType = c.wideband ? 115 : 114;
    auto create = c.wideband ? CreateAmrWbCodec : CreateAmrCodec;
    const std::unique_ptr<Codec> sender = create(payloadType, c.fmtp);
    const std::unique_ptr<Codec> receiver = create(payloadType, c.fmtp);

    voetest::TestCall call({}, rateHz);
    ASSERT_EQ(
        call.a->codec->SetExternalSendCodec(call.a->channel, payloadType, sender->GetEncoder()), 0)
        << call.a->base->LastError();
    ASSERT_EQ(call.b->codec->SetExternalReceiveCodec(call.b->channel, payloadType,
                                                     receiver->GetDecoder(), rateHz),
              0)
        << call.b->base->LastError();
    ASSERT_EQ(call.a->base->StartSend(call.a->channel), 0);
    ASSERT_EQ(call.b->base->StartReceive(call.b->channel), 0);
    ASSERT_EQ(call.b->base->StartPlayout(call.b->channel), 0);

    const voetest::ToneCheck check = call.RunAndAnalyse(3000ms);
    const double sentRms = voetest::TestCall::kAmplitude / std::sqrt(2.0);
    RecordProperty("tone_rms", std::to_string(check.toneRms));
    RecordProperty("purity", std::to_string(check.Purity()));
    // A speech codec keeps a steady tone within a few dB and mostly free of distortion.
    EXPECT_LT(std::abs(20 * std::log10(check.toneRms / sentRms)), 4.0);
    EXPECT_GT(check.Purity(), 0.8);
    // One payload per 20 ms.
    EXPECT_GT(call.transport->Delivered(), 120u);

    call.a->base->StopSend(call.a->channel);
    call.a->codec->SetExternalSendCodec(call.a->channel, payloadType, nullptr);
    call.b->codec->SetExternalReceiveCodec(call.b->channel, payloadType, nullptr, rateHz);
}

INSTANTIATE_TEST_SUITE_P(
    BothVariantsAndPackings, AmrThroughEngines,
    ::testing::Values(Case{"amr_bandwidth_efficient", false, "mode-change-capability=2"},
                      Case{"amr_octet_aligned", false, "octet-align=1"},
                      Case{"amrwb_bandwidth_efficient", true, "mode-change-capability=2"},
                      Case{"amrwb_octet_aligned", true, "octet-align=1; mode-set=2"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mdl
