// The streaming host loop of the tool against decode_buffer: the same calls
// and samples whatever the chunking, the source kind and the tags; the
// window protocol held at every call; memory bounded.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "host_loop.h"
#include "pcm_output.h"
#include "stream_info.h"
#include "tag_builder.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An empty result is recorded as a failure under the file's name but still returned, since EXPECT
// does not stop the caller.
Bytes cli_stream(const std::string &name) {
    Bytes b = ts::read_file(ts::data_path("cli/" + name));
    EXPECT_FALSE(b.empty()) << name;
    return b;
}

struct Named {
    std::string name;
    Bytes data;
};

// Real encoder streams, wrapped in tags or damaged the ways files are.
std::vector<Named> stream_set() {
    const Bytes cbr = cli_stream("cbr128_stereo44.mp3");
    const Bytes vbr = cli_stream("vbr_mono22.mp3");
    const Bytes crc = cli_stream("crc_mono8.mp3");
    const Bytes l2 = cli_stream("layer2_stereo48.mp2");
    Bytes garbage_mid = cbr;
    garbage_mid.insert(garbage_mid.begin() + 4000, 333, 0x5A);
    Bytes truncated(cbr.begin(), cbr.end() - 300);
    Bytes junk_front = tags::cat({Bytes(700, 0x00), vbr});
    Bytes flipped = l2;
    // Toggles two bits at 2000, 3777, 5554 and so on. With this stream's 576-byte frames a step of
    // 1777 is three frames and 49 bytes, so the hits fall at different places in a frame: 272,
    // then 321, then 370. The damage is the same on every run, which a comparison with a reference
    // needs.
    for (size_t i = 2000; i < flipped.size(); i += 1777) flipped[i] ^= 0x41;
    // The tagged entries vary the number, size and order of tags at both ends. The 300000-byte tag
    // is longer than any single read of 65536 bytes, and "empty" and "only_tags" have no audio at
    // all.
    return {
        {"cbr", cbr},
        {"vbr", vbr},
        {"crc", crc},
        {"layer2", l2},
        {"garbage_mid", garbage_mid},
        {"truncated", truncated},
        {"junk_front", junk_front},
        {"flipped_layer2", flipped},
        {"id3v2_big", tags::cat({tags::id3v2(300000), cbr})},
        {"id3v2_three",
         tags::cat({tags::id3v2(100), tags::id3v2(5000, true), tags::id3v2(40), vbr})},
        {"id3v1", tags::cat({cbr, tags::id3v1()})},
        {"ape_header", tags::cat({cbr, tags::apev2(3, 20000, true)})},
        {"ape_small_footer_only", tags::cat({vbr, tags::apev2(1, 40, false)})},
        {"ape_then_id3v1", tags::cat({l2, tags::apev2(2, 3000, true), tags::id3v1()})},
        {"id3v1_then_ape", tags::cat({crc, tags::id3v1(), tags::apev2(2, 500, true)})},
        {"all", tags::cat({tags::id3v2(70000), tags::id3v2(10), cbr, tags::apev2(4, 900, true),
                           tags::id3v1()})},
        {"empty", {}},
        {"only_tags", tags::cat({tags::id3v2(100), tags::id3v1()})},
    };
}

// Compares a streamed result a with the reference b from decode_buffer: totals first, then call by
// call, so that a mismatch also names the first call that differs. The callers set keep_trace so
// that there are calls to compare.
void expect_same(const host::Result &a, const host::Result &b, const std::string &what) {
    EXPECT_EQ(a.read_error, 0) << what;
    EXPECT_EQ(a.calls_made, b.calls_made) << what;
    EXPECT_EQ(a.blocks, b.blocks) << what;
    EXPECT_EQ(a.damaged, b.damaged) << what;
    EXPECT_EQ(a.last_status, b.last_status) << what;
    EXPECT_EQ(a.guard_tripped, b.guard_tripped) << what;
    EXPECT_EQ(a.channels, b.channels) << what;
    EXPECT_EQ(a.sampling_rate, b.sampling_rate) << what;
    // Fatal, because the loop below indexes both vectors by a's length. It leaves only this
    // helper; the calling test carries on.
    ASSERT_EQ(a.calls.size(), b.calls.size()) << what;
    for (size_t i = 0; i < a.calls.size(); ++i)
        ASSERT_EQ(host::trace_line(i + 1, a.calls[i]), host::trace_line(i + 1, b.calls[i])) << what;
    EXPECT_TRUE(a.pcm == b.pcm) << what;
}

TEST(StreamLoop, SameCallsAndSamplesAsDecodeBuffer) {
    struct Source {
        const char *name;
        bool seekable;
        size_t max_chunk;
    };
    const Source sources[] = {{"file", true, 65536},
                              {"pipe", false, 65536},
                              {"pipe-4k", false, 4096},
                              {"pipe-ragged", false, 997},
                              {"pipe-tiny", false, 13}};
    const int32_t windows[] = {MP3D_MAX_WINDOW, MP3D_MIN_WINDOW, 4000};
    for (const Named &s : stream_set()) {
        for (int32_t win : windows) {
            host::Options opt;
            opt.keep_trace = true;
            opt.max_window = win;
            // Recomputed for each window, as the input length of a call, and with it the trace,
            // depends on the cap. The sources below are all held to this one result.
            const host::Result want = host::decode_buffer(s.data.data(), s.data.size(), opt);
            for (const Source &src : sources) {
                // Only "pipe-tiny" is under 100. At 13 bytes a read, the stream with the
                // 300000-byte tag would take more than 23000 reads.
                if (src.max_chunk < 100 && s.data.size() > 100000) continue;  // keep it quick
                host::MemorySource m(s.data.data(), s.data.size(), src.seekable, src.max_chunk);
                const host::Result got = host::decode_stream(m, opt);
                expect_same(got, want,
                            s.name + " from " + src.name + ", window " + std::to_string(win));
            }
        }
    }
}

// Repeats the comparison on real descriptors, where the kernel decides how much a read returns and
// whether seeking works.
TEST(StreamLoop, FileAndPipeDescriptors) {
    const std::string dir = ts::temp_dir();
    for (const Named &s : stream_set()) {
        host::Options opt;
        opt.keep_trace = true;
        const host::Result want = host::decode_buffer(s.data.data(), s.data.size(), opt);
        const std::string path = dir + "/" + s.name;
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        // data() of an empty vector may be null, so fwrite is skipped then; the file still exists,
        // with length zero.
        if (!s.data.empty()) fwrite(s.data.data(), 1, s.data.size(), f);
        fclose(f);
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        host::FdSource file(fd);
        EXPECT_TRUE(file.seekable());
        expect_same(host::decode_stream(file, opt), want, s.name + " as a file");
        close(fd);

        int p[2];
        ASSERT_EQ(pipe(p), 0);
        // A pipe holds a limited number of bytes, so writing a long stream before decoding it
        // would block with nobody reading. The thread feeds the pipe while decode_stream drains
        // it, and it must be joined before s and p, captured by reference, go out of scope.
        std::thread writer([&] {
            size_t off = 0;
            while (off < s.data.size()) {
                const ssize_t k =
                    write(p[1], s.data.data() + off, std::min<size_t>(s.data.size() - off, 5000));
                if (k <= 0) break;
                off += size_t(k);
            }
            // The reader sees the end of the data only once the write end is closed; without this
            // decode_stream would wait for more after the last byte.
            close(p[1]);
        });
        host::FdSource piped(p[0]);
        EXPECT_FALSE(piped.seekable());
        expect_same(host::decode_stream(piped, opt), want, s.name + " through a pipe");
        // Joined before the read end is closed, since writing to a pipe without a reader raises
        // SIGPIPE.
        writer.join();
        close(p[0]);
        remove(path.c_str());
    }
    rmdir(dir.c_str());
}

// Checks every call against the bytes the decoder must have been shown.
class ProtocolCheck : public host::StreamListener {
public:
    // Only a reference to prepared is kept, so the vector must outlive the checker.
    ProtocolCheck(const Bytes &prepared, size_t win) : prepared_(prepared), win_(win) {}
    bool on_call(const host::CallEvent &ev) override {
        const size_t remaining = prepared_.size() - size_t(ev.position);
        // The window must be full while enough bytes are left and may shrink only at the end of
        // the stream.
        EXPECT_EQ(size_t(ev.input_length), std::min(remaining, win_)) << "call " << ev.number;
        EXPECT_EQ(memcmp(ev.input, prepared_.data() + ev.position, size_t(ev.input_length)), 0)
            << "call " << ev.number;
        // A call that consumed nothing must be followed by one at the same address, so the buffer
        // may not be compacted in between. last_consumed_ starts at -1 and last_input_ at null,
        // which keeps the first call from counting as a repeat.
        if (last_consumed_ == 0 && last_input_) {
            // The bytes of a frame half-decoded stay where they were.
            EXPECT_EQ(ev.input, last_input_) << "call " << ev.number;
            ++in_place_;
        } else if (last_input_ && ev.input != last_input_ + last_consumed_) {
            // The next window normally starts right behind the consumed bytes; another address
            // means the buffered data was moved.
            ++moves_;
        }
        last_input_ = ev.input;
        last_consumed_ = ev.call.consumed;
        return true;
    }
    int in_place_ = 0, moves_ = 0;

private:
    const Bytes &prepared_;
    size_t win_;
    const uint8_t *last_input_ = nullptr;
    int32_t last_consumed_ = -1;
};

TEST(StreamLoop, WindowProtocol) {
    const Bytes l2 = cli_stream("layer2_stereo48.mp2");
    Bytes longer;
    for (int i = 0; i < 12; ++i) longer.insert(longer.end(), l2.begin(), l2.end());  // > 2 buffers
    const Bytes cbr = cli_stream("cbr128_stereo44.mp3");
    // The cast gives both list elements one type: longer is not const, and a list of mixed pointer
    // types could not be deduced.
    for (const Bytes *s : {static_cast<const Bytes *>(&longer), &cbr}) {
        Bytes prepared = *s;
        // PreparedStream puts kEndMarker bytes of 0xFF behind the audio, so the expected bytes
        // need them too.
        prepared.insert(prepared.end(), host::kEndMarker, 0xFF);
        for (size_t chunk : {size_t(65536), size_t(3001)}) {
            host::MemorySource m(s->data(), s->size(), false, chunk);
            host::PreparedStream ps(m, true);
            ProtocolCheck check(prepared, MP3D_MAX_WINDOW);
            host::Result r;
            ASSERT_EQ(host::run_stream(ps, host::Options(), check, r), host::StreamEnd::done);
            // Makes sure that the same-address check in ProtocolCheck was really exercised.
            EXPECT_GT(check.in_place_, 10);
            if (s == &longer) {
                EXPECT_GT(check.moves_, 0);  // the buffer was compacted
            }
        }
    }
}

// A source that reports how far ahead of the decoder it has been read.
class Counting : public host::ByteSource {
public:
    explicit Counting(host::ByteSource &s) : s_(s) {}
    // Only positive results add to total; the 0 at the end of the data and a negative error leave
    // it alone.
    long read(uint8_t *d, size_t n) override {
        const long k = s_.read(d, n);
        if (k > 0) total += uint64_t(k);
        return k;
    }
    uint64_t total = 0;

private:
    host::ByteSource &s_;
};

// Tracks the largest gap between the bytes taken from the source and the byte a call starts at.
// Positions count from the start of the audio, so the length of the leading tag is added: with
// 2,200,000 bytes read, begin at 2,100,000 and position 60,000 the lead is 40,000.
class Lead : public host::StreamListener {
public:
    Lead(const Counting &c, uint64_t begin) : c_(c), begin_(begin) {}
    bool on_call(const host::CallEvent &ev) override {
        max_lead = std::max(max_lead, c_.total - (begin_ + ev.position));
        return true;
    }
    uint64_t max_lead = 0;

private:
    const Counting &c_;
    uint64_t begin_;
};

TEST(StreamLoop, MemoryStaysBounded) {
    const Bytes cbr = cli_stream("cbr128_stereo44.mp3");
    Bytes big = tags::id3v2(2 << 20);
    // Taken while big holds just the tag, so it is the offset of the first audio byte.
    const size_t begin = big.size();
    while (big.size() < (6u << 20)) big.insert(big.end(), cbr.begin(), cbr.end());
    big = tags::cat({big, tags::id3v1()});
    host::MemorySource m(big.data(), big.size(), false, 65536);
    Counting c(m);
    host::PreparedStream ps(c, true);
    Lead lead(c, begin);
    host::Result r;
    ASSERT_EQ(host::run_stream(ps, host::Options(), lead, r), host::StreamEnd::done);
    // Guards against a run that ends early and so shows a small lead. Some 4 MiB of frames of
    // about 418 bytes are about 10000 frames, or 20000 blocks at two a frame.
    EXPECT_GT(r.blocks, 10000u);
    // The window, one read behind it, and the held-back tail.
    EXPECT_LE(lead.max_lead,
              uint64_t(MP3D_MAX_WINDOW) + 2 * 65536 + host::PreparedStream::kTailHold);
    EXPECT_EQ(ps.tags().id3v2_count, 1);
    EXPECT_TRUE(ps.tags().id3v1);
}

// Returns the audio with its end marker. Both 0, the regular end, and a negative error stop the
// loop, so the check behind it tells them apart.
Bytes prepare(host::ByteSource &src) {
    host::PreparedStream ps(src, true);
    Bytes out;
    uint8_t b[777];
    long k;
    while ((k = ps.read(b, sizeof b)) > 0) out.insert(out.end(), b, b + k);
    EXPECT_EQ(k, 0);
    return out;
}

// find_tags sees the whole buffer at once and serves as the reference; PreparedStream has to reach
// the same tags and audio bytes from partial reads, with and without seeking.
TEST(PreparedStream, PipeFindsTheTagsAFileDoes) {
    for (const Named &s : stream_set()) {
        const host::TagInfo want = host::find_tags(s.data.data(), s.data.size());
        Bytes expect(s.data.begin() + long(want.audio_begin),
                     s.data.begin() + long(want.audio_end));
        expect.insert(expect.end(), host::kEndMarker, 0xFF);
        for (bool seekable : {true, false}) {
            // An ID3v1 tag is 128 bytes and an APEv2 footer 32, so reads of 31 bytes split both.
            for (size_t chunk : {size_t(65536), size_t(1000), size_t(31)}) {
                host::MemorySource m(s.data.data(), s.data.size(), seekable, chunk);
                host::PreparedStream ps(m, true);
                Bytes out;
                uint8_t b[4096];
                long k;
                while ((k = ps.read(b, sizeof b)) > 0) out.insert(out.end(), b, b + k);
                const std::string what =
                    s.name + (seekable ? " file" : " pipe") + " chunk " + std::to_string(chunk);
                EXPECT_EQ(k, 0) << what;
                EXPECT_TRUE(out == expect) << what;
                const host::TagInfo &t = ps.tags();
                EXPECT_EQ(t.audio_begin, want.audio_begin) << what;
                EXPECT_EQ(t.audio_end, want.audio_end) << what;
                EXPECT_EQ(t.id3v2_count, want.id3v2_count) << what;
                EXPECT_EQ(t.id3v2_bytes, want.id3v2_bytes) << what;
                EXPECT_EQ(t.id3v1, want.id3v1) << what;
                EXPECT_EQ(t.apev2, want.apev2) << what;
                EXPECT_EQ(t.apev2_bytes, want.apev2_bytes) << what;
                EXPECT_EQ(ps.audio_size(), int64_t(want.audio_end - want.audio_begin)) << what;
            }
        }
    }
}

TEST(PreparedStream, TagsAreRecognised) {
    const Bytes cbr = cli_stream("cbr128_stereo44.mp3");
    struct Case {
        const char *name;
        Bytes data;
        int id3v2;
        bool id3v1, apev2;
    };
    // Each case wraps the same audio, so whatever the tags, the prepared output must come to the
    // size of cbr plus the end marker.
    const Case cases[] = {
        {"plain", cbr, 0, false, false},
        {"id3v2 with footer", tags::cat({tags::id3v2(1000, true), cbr}), 1, false, false},
        {"two id3v2", tags::cat({tags::id3v2(10), tags::id3v2(10), cbr}), 2, false, false},
        {"ape and id3v1", tags::cat({cbr, tags::apev2(2, 100, true), tags::id3v1()}), 0, true,
         true},
        {"id3v1 and ape", tags::cat({cbr, tags::id3v1(), tags::apev2(2, 100, false)}), 0, true,
         true},
    };
    for (const Case &c : cases) {
        host::MemorySource m(c.data.data(), c.data.size(), false);
        const Bytes out = prepare(m);
        EXPECT_EQ(out.size(), cbr.size() + host::kEndMarker) << c.name;
        const host::TagInfo t = host::find_tags(c.data.data(), c.data.size());
        EXPECT_EQ(t.id3v2_count, c.id3v2) << c.name;
        EXPECT_EQ(t.id3v1, c.id3v1) << c.name;
        EXPECT_EQ(t.apev2, c.apev2) << c.name;
    }
}

TEST(StreamInfo, LameTagsOfTheTestStreams) {
    struct Case {
        const char *file;
        bool info;
        int delay, padding, version, samples;
        uint32_t frames;
        bool crc;
    };
    // For the first file, 24 frames of 1152 samples are 27648; less the delay of 576 and the
    // padding of 1072 this leaves 26000 samples of audio.
    const Case cases[] = {{"cbr128_stereo44.mp3", true, 576, 1072, 1, 1152, 24, false},
                          {"vbr_mono22.mp3", false, 576, 824, 0, 576, 25, false},
                          {"crc_mono8.mp3", true, 576, 1044, 2, 576, 11, true}};
    for (const Case &c : cases) {
        const Bytes b = cli_stream(c.file);
        // A value find_first_frame has to overwrite, so that the 0 expected below cannot be left
        // over.
        size_t off = 99;
        host::FrameHeaderInfo h;
        ASSERT_TRUE(host::find_first_frame(b.data(), b.size(), true, off, h)) << c.file;
        EXPECT_EQ(off, 0u);
        EXPECT_EQ(h.version, c.version) << c.file;
        EXPECT_EQ(h.samples, c.samples) << c.file;
        EXPECT_EQ(h.crc, c.crc) << c.file;
        const host::XingInfo x = host::read_xing(b.data(), b.size(), off, h);
        EXPECT_TRUE(x.present && x.lame && x.has_frames) << c.file;
        EXPECT_EQ(x.info, c.info) << c.file;
        EXPECT_EQ(x.frames, c.frames) << c.file;
        EXPECT_EQ(x.delay, c.delay) << c.file;
        EXPECT_EQ(x.padding, c.padding) << c.file;
        EXPECT_STREQ(x.encoder, "LAME3.100") << c.file;
    }
    const Bytes l2 = cli_stream("layer2_stereo48.mp2");
    size_t off;
    host::FrameHeaderInfo h;
    ASSERT_TRUE(host::find_first_frame(l2.data(), l2.size(), true, off, h));
    EXPECT_FALSE(host::read_xing(l2.data(), l2.size(), off, h).present);
    EXPECT_EQ(h.layer, 2);
    EXPECT_EQ(h.length, 576);  // 144 * 192000 / 48000
}

// Steps Gapless through the blocks of a made-up track and adds up what a host would write, then
// compares this with totals worked out from delay, padding and frame count alone.
TEST(StreamInfo, GaplessSpans) {
    struct Case {
        int delay, padding;
        uint32_t frames;
        int spf;
    };
    // The first two cases carry the values of real test streams. 0/0 and 576/100 have a padding
    // below 529, 1105/529 meets it exactly, and 2000/3000 trims more than its three frames hold.
    const Case cases[] = {{576, 1072, 24, 1152}, {576, 824, 25, 576}, {0, 0, 3, 1152},
                          {1105, 529, 10, 1152}, {576, 100, 5, 576},  {2000, 3000, 3, 1152}};
    for (const Case &c : cases) {
        host::XingInfo x;
        x.present = x.lame = x.has_frames = true;
        x.frame_offset = 0;
        x.frame_length = 417;
        x.frames = c.frames;
        x.delay = c.delay;
        x.padding = c.padding;
        const int granules = c.spf / 576;
        const uint64_t counted = uint64_t(c.frames) * uint64_t(granules);
        const int64_t start = c.delay + 529;
        // The stream ends after its counted frames, or goes on for 3 blocks.
        for (uint64_t extra : {uint64_t(0), uint64_t(3)}) {
            host::Gapless g(x, c.spf, true);
            // The Xing frame's blocks: calls that read no further than its end.
            for (int i = 0; i < granules; ++i) EXPECT_TRUE(g.is_xing_block(417));
            EXPECT_FALSE(g.is_xing_block(417));  // one frame's worth only
            int64_t written = 0, first = -1, hold_start = -1;
            uint64_t held = 0;
            bool released = false;
            for (uint64_t i = 0; i < counted + extra; ++i) {
                int b, e, h;
                bool release;
                // span splits a block of 576 samples: b to e is written at once, e to h is held
                // back as possible padding. For 576/1072 the track ends at sample 27105, so block
                // 47, which starts at 27072, has 33 as its e and 543 samples held.
                g.span(b, e, h, release);
                ASSERT_TRUE(b <= e && e <= h) << i;
                if (release) {
                    EXPECT_EQ(i, counted);  // the first block past the counted frames
                    written += int64_t(held);
                    // In the 2000/3000 case the counted samples from 2529 on are all held, so the
                    // first sample written is the first one held.
                    if (held > 0 && first < 0) first = hold_start;
                    held = 0;
                    released = true;
                }
                if (e > b && first < 0) first = int64_t(i * 576) + b;
                written += e - b;
                if (h > e && hold_start < 0) hold_start = int64_t(i * 576) + e;
                held += uint64_t(h - e);
            }
            const std::string what = std::to_string(c.delay) + "/" + std::to_string(c.padding) +
                                     "+" + std::to_string(extra);
            EXPECT_EQ(released, extra > 0) << what;
            const int64_t total = int64_t((counted + extra) * 576);
            // Without more frames the track ends padding - 529 samples before the
            // decoded end; a padding under 529 leaves it short by the rest.
            const int64_t end =
                std::min<int64_t>(total, int64_t(c.frames) * c.spf + 529 - c.padding);
            // For 576/1072 without extra blocks this is 27105 - 1105 = 26000; with three more,
            // nothing is cut from the end and 51 * 576 - 1105 = 28271 remain.
            const int64_t want = std::max<int64_t>(0, (extra ? total : end) - start);
            EXPECT_EQ(written, want) << what;
            if (want > 0) {
                EXPECT_EQ(first, start) << what;
            }
        }
    }
    // A stream that fails on its Xing frame yields no blocks from it.
    host::XingInfo x;
    x.present = true;
    x.frame_length = 417;
    host::Gapless g(x, 1152, true);
    // A call that has read up to byte 835 went past the 417-byte Xing frame, so its block is not
    // that frame's. Asking again must not change the answer.
    EXPECT_FALSE(g.is_xing_block(417 + 418));
    EXPECT_FALSE(g.is_xing_block(417 + 418));
}

TEST(PcmOutput, WavHeader) {
    uint8_t h[44];
    // The RIFF size is the 1000 data bytes plus 36 of header, 1036 or 0x040C, stored low byte
    // first. The byte rate is 44100 * 2 channels * 2 bytes = 176400, or 0x02B110.
    host::wav_header(h, 2, 44100, 1000);
    const uint8_t want[44] = {'R', 'I', 'F',  'F',  0x0C, 0x04, 0,    0,    'W',  'A', 'V',
                              'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    1,   0,
                              2,   0,   0x44, 0xAC, 0,    0,    0x10, 0xB1, 0x02, 0,   4,
                              0,   16,  0,    'd',  'a',  't',  'a',  0xE8, 0x03, 0,   0};
    EXPECT_EQ(memcmp(h, want, 44), 0);
    // With kWavStreaming both size fields, at offsets 4 and 40, hold 0xFFFFFFFF; no 36 is added to
    // the first.
    host::wav_header(h, 1, 8000, host::kWavStreaming);
    EXPECT_EQ(memcmp(h + 4, "\xFF\xFF\xFF\xFF", 4), 0);
    EXPECT_EQ(memcmp(h + 40, "\xFF\xFF\xFF\xFF", 4), 0);
    EXPECT_EQ(h[22], 1);
    EXPECT_EQ(h[32], 2);
}

}  // namespace
