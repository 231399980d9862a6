// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The compliance streams against their reference output, judged as
// ISO/IEC 11172-4 does: with d = (ours - reference) / 32768 over the samples
// both hold, an RMS of d below 2^-15/sqrt(12) and no |d| above 2^-14 (2 LSB)
// is full accuracy, an RMS below 2^-11/sqrt(12) limited accuracy. Each
// stream must reach at least limited accuracy.
//
// The references are compared from their first sample on. The Layer I and
// II references run longer than any decoder's output (zero padding), and
// several Layer III references end a frame early, so the comparison covers
// the overlap and the length difference is reported.
#include <math.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include "stream_info.h"

namespace {

const double kFullRms = pow(2.0, -15) / sqrt(12.0);
const double kLimitedRms = pow(2.0, -11) / sqrt(12.0);

struct Verdict {
    std::string name;
    int layer = 0;
    int channels = 0;
    size_t ours = 0, ref = 0;  // samples per channel
    ts::Comparison cmp;
    double rms = 0;            // of (ours - reference) / 32768
    const char *grade = "";
};

Verdict judge(const std::string &name) {
    Verdict v;
    v.name = name;
    const host::Result r = st::decode("conformance/" + name + ".bit", true);
    const std::vector<int16_t> ref = ts::read_pcm_file(ts::data_path("conformance/" + name + ".pcm"));
    for (const host::Call &c : r.calls)
        if (host::has_samples(c.status)) {
            v.layer = c.info.layer;
            break;
        }
    v.channels = r.channels > 0 ? r.channels : 1;
    v.ours = r.pcm.size() / size_t(v.channels);
    v.ref = ref.size() / size_t(v.channels);
    v.cmp = ts::compare_at(r.pcm, ref, 0);
    v.rms = v.cmp.rms / 32768.0;
    if (v.cmp.overlap == 0)
        v.grade = "fail";
    else if (v.rms < kFullRms && v.cmp.max_diff <= 2)
        v.grade = "full";
    else if (v.rms < kLimitedRms)
        v.grade = "limited";
    else
        v.grade = "fail";
    return v;
}

TEST(Conformance, AtLeastLimitedAccuracy) {
    const std::vector<std::string> names = st::conformance_names();
    ASSERT_FALSE(names.empty());
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const Verdict v = judge(name);
        char length[96] = "";
        if (v.layer == 3)
            snprintf(length, sizeof length, ", length %+ld samples per channel against the reference",
                     long(v.ours) - long(v.ref));
        printf("[conformance] %-14s layer %d: RMS %.3g (%.3f LSB), max diff %d LSB over %zu samples: "
               "%s accuracy%s\n",
               name.c_str(), v.layer, v.rms, v.cmp.rms, v.cmp.max_diff, v.cmp.overlap, v.grade, length);
        EXPECT_GT(v.cmp.overlap, 0u);
        EXPECT_LT(v.rms, kLimitedRms) << "max diff " << v.cmp.max_diff << " LSB";
    }
}

}  // namespace
