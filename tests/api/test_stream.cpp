// The streaming interface (mp3d_stream.h) against the reference host loop:
// the same calls and blocks for any chunking, today's gapless trim, tags,
// joined files of different formats, seeking, and misuse.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host_loop.h"
#include "mp3d_stream.h"
#include "stream_info.h"
#include "tag_builder.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Named {
    std::string name;
    Bytes data;
};

// Every stream below tests/data (the joined files aside: they are tested
// on their own), and a few wrapped in tags.
std::vector<Named> data_streams() {
    namespace fs = std::filesystem;
    std::vector<Named> out;
    std::error_code ec;
    for (const std::string &p : host::stream_files(MP3D_TEST_DATA)) {
        const std::string rel = fs::relative(p, MP3D_TEST_DATA, ec).string();
        if (rel.rfind("joined/", 0) == 0) continue;
        out.push_back({rel, ts::read_file(p)});
    }
    const Bytes cbr = ts::read_file(ts::data_path("cli/cbr128_stereo44.mp3"));
    const Bytes vbr = ts::read_file(ts::data_path("cli/vbr_mono22.mp3"));
    const Bytes l2 = ts::read_file(ts::data_path("cli/layer2_stereo48.mp2"));
    out.push_back(
        {"id3v2+id3v1", tags::cat({tags::id3v2(5000), tags::id3v2(40, true), cbr, tags::id3v1()})});
    out.push_back({"big id3v2", tags::cat({tags::id3v2(70000), vbr})});
    out.push_back({"ape+id3v1", tags::cat({l2, tags::apev2(3, 20000, true), tags::id3v1()})});
    out.push_back({"id3v1+ape", tags::cat({vbr, tags::id3v1(), tags::apev2(2, 500, true)})});
    out.push_back({"ape footer only", tags::cat({cbr, tags::apev2(1, 300, false)})});
    out.push_back({"only tags", tags::cat({tags::id3v2(100), tags::id3v1()})});
    out.push_back({"empty", {}});
    out.push_back({"tiny", Bytes(cbr.begin(), cbr.begin() + 700)});
    Bytes garbage = cbr;
    garbage.insert(garbage.begin() + 4000, 3333, 0x5A);
    out.push_back({"garbage inside", garbage});
    return out;
}

// One call as the trace reports it.
struct Call {
    int32_t status, consumed;
    Mp3dFrameInfo info;
    bool operator==(const Call &o) const {
        return status == o.status && consumed == o.consumed &&
               info.sampling_rate == o.info.sampling_rate && info.channels == o.info.channels &&
               info.frame_samples == o.info.frame_samples && info.bitrate == o.info.bitrate &&
               info.layer == o.info.layer && info.version == o.info.version;
    }
};

struct Output {
    std::vector<int16_t> pcm;
    std::vector<Call> calls;
    std::vector<Mp3dStreamFormat> formats;  // at each MP3D_STREAM_NEW_FORMAT
    std::vector<size_t> format_at;          // samples read before it
    Mp3dStreamInfo info{};
    int32_t last = 0;
};

struct Stream {
    explicit Stream(uint32_t flags) : mem(mp3d_stream_mem_size()) {
        s = mp3d_stream_init(mem.data(), mem.size() * sizeof(uint64_t), flags);
    }
    std::vector<uint64_t> mem;  // 8-byte aligned
    Mp3dStream *s = nullptr;
};

void on_call(void *ctx, int32_t st, int32_t consumed, const Mp3dFrameInfo *info, uint64_t) {
    static_cast<Output *>(ctx)->calls.push_back(Call{st, consumed, *info});
}

// Reads until the stream wants input or has ended.
void drain(Mp3dStream *s, Output &o, size_t max = 4096) {
    std::vector<int16_t> pcm(max);
    for (;;) {
        size_t got = 0;
        const int32_t st = mp3d_stream_read(s, pcm.data(), max, &got);
        o.last = st;
        if (st == MP3D_OK) {
            ASSERT_GT(got, 0u);
            ASSERT_EQ(got % size_t(o.formats.back().channels), 0u);
            o.pcm.insert(o.pcm.end(), pcm.begin(), pcm.begin() + long(got));
        } else if (st == MP3D_STREAM_NEW_FORMAT) {
            ASSERT_EQ(got, 0u);
            Mp3dStreamFormat f;
            ASSERT_EQ(mp3d_stream_format(s, &f), MP3D_OK);
            o.formats.push_back(f);
            o.format_at.push_back(o.pcm.size());
        } else {
            return;
        }
    }
}

// Feeds `data` in chunks (sizes cycled; 0: random from 1 to 9000).
Output run(const Bytes &data, uint32_t flags, const std::vector<size_t> &chunks,
           size_t max_read = 4096) {
    Stream st(flags);
    Output o;
    EXPECT_TRUE(st.s);
    if (!st.s) return o;
    mp3d_stream_set_trace(st.s, on_call, &o);
    uint32_t rng = 99;
    size_t off = 0, k = 0;
    while (off < data.size()) {
        size_t n = chunks[k++ % chunks.size()];
        if (n == 0) {
            rng = rng * 1103515245u + 12345u;
            n = 1 + (rng >> 8) % 9000;
        }
        n = std::min(n, data.size() - off);
        size_t taken = 0;
        while (taken < n) {
            taken += mp3d_stream_write(st.s, data.data() + off + taken, n - taken);
            drain(st.s, o, max_read);
            if (o.last != MP3D_STREAM_NEED_INPUT && o.last != MP3D_OK) break;
        }
        off += n;
    }
    mp3d_stream_finish(st.s);
    drain(st.s, o, max_read);
    EXPECT_EQ(o.last, MP3D_STREAM_END);
    mp3d_stream_info(st.s, &o.info);
    return o;
}

// Refusals of the Xing/Info frame (a CRC word can shift the tag over the
// side information): the stream does not count them as damage.
size_t xing_refusals(const Bytes &data, const host::Result &r) {
    const Bytes p = host::prepare_stream(data.data(), data.size(), host::Options());
    size_t off = 0, n = 0;
    host::FrameHeaderInfo h;
    const size_t head = std::min<size_t>(p.size(), 4096);
    if (!host::find_first_frame(p.data(), head, head == p.size(), off, h)) return 0;
    if (!host::read_xing(p.data(), head, off, h).present) return 0;
    for (const host::Call &c : r.calls) {
        if (host::has_samples(c.status) || c.offset + size_t(c.consumed) > off + size_t(h.length))
            break;
        if (c.status != MP3D_NO_OUTPUT && c.status != MP3D_END_OF_DATA) ++n;
    }
    return n;
}

const uint32_t kReference = MP3D_STREAM_NO_GAPLESS | MP3D_STREAM_KEEP_INFO_FRAME;

TEST(Stream, SameCallsAndBlocksAsTheReferenceLoop) {
    const std::vector<std::vector<size_t>> chunkings = {{1}, {7}, {4096}, {65536}, {0}};
    for (const Named &n : data_streams()) {
        host::Options opt;
        opt.keep_trace = true;
        const host::Result want = host::decode_buffer(n.data.data(), n.data.size(), opt);
        for (const auto &c : chunkings) {
            const std::string what = n.name + " in chunks of " + std::to_string(c[0]);
            const Output got = run(n.data, kReference, c);
            ASSERT_EQ(got.calls.size(), want.calls.size()) << what;
            for (size_t i = 0; i < want.calls.size(); ++i) {
                const host::Call &w = want.calls[i];
                ASSERT_TRUE((got.calls[i] == Call{w.status, w.consumed, w.info}))
                    << what << ": call " << i + 1 << " " << host::trace_line(i + 1, w);
            }
            ASSERT_TRUE(got.pcm == want.pcm) << what;
            EXPECT_EQ(got.info.damaged, want.damaged - xing_refusals(n.data, want)) << what;
            EXPECT_EQ(got.info.samples, want.blocks * 576) << what;
        }
    }
}

}  // namespace
