// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
#include "host_loop.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace host {

// Cuts the tags off a file image, appends an end marker and feeds the rest to the decoder one
// window per call, gathering samples, statuses and damage in a Result. decode_fed prepares the
// stream, builds a Run and calls step() until it returns false. Run's pos and received bound the
// window; the consumed count of the last call moves pos and decides whether more chunks arrive.
// The decoder's blocks are allocated, optionally filled and then initialised, in that order,
// before the first frame. Tag finding reads through a callback, so it works on any random-access
// image.
size_t id3v2_size(const uint8_t *p, size_t avail) {
    if (avail < 10 || memcmp(p, "ID3", 3) != 0) return 0;
    if (p[3] == 0xFF || p[4] == 0xFF) return 0;
    for (int i = 6; i < 10; ++i)
        if (p[i] & 0x80) return 0;  // the size is syncsafe
    // Seven bits per byte: 00 00 02 01 gives 2 * 128 + 1 = 257, so the tag takes 267 bytes, or 277
    // with the footer flag. The result may exceed avail; find_tags checks it against the bytes
    // left.
    const size_t body = (size_t(p[6]) << 21) | (size_t(p[7]) << 14) | (size_t(p[8]) << 7) | p[9];
    return 10 + body + ((p[5] & 0x10) ? 10 : 0);
}

static uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Reads 32 bytes at f without a length check, so the caller must have them all.
size_t apev2_footer_size(const uint8_t *f, uint64_t end) {
    if (memcmp(f, "APETAGEX", 8) != 0) return 0;
    const uint32_t size = le32(f + 12);  // items plus footer
    const uint32_t flags = le32(f + 20);
    // The stored size leaves out the optional header: 232 with the top flag bit set makes 264. The
    // sum is 64-bit so that a huge size cannot wrap past the check below.
    const uint64_t total = uint64_t(size) + ((flags & 0x80000000u) ? 32 : 0);
    if (size < 32 || total > end) return 0;
    return size_t(total);
}

size_t apev2_size(const uint8_t *data, size_t end) {
    if (end < 32) return 0;
    return apev2_footer_size(data + end - 32, end);
}

// Needs size >= t.audio_begin, as the differences are unsigned. Flags already set in t suppress
// the search for that tag.
void find_end_tags(TagInfo &t, uint64_t size, const ReadAt &read_at) {
    const uint64_t begin = t.audio_begin;
    // Each pass tries ID3v1, then APEv2. With ID3v1 in front of APEv2, the first pass removes only
    // the APEv2 tag and the second finds the ID3v1 tag now at the end.
    uint64_t end = size;
    // Both orders of ID3v1 and APEv2 occur in the wild.
    for (int pass = 0; pass < 2; ++pass) {
        uint8_t b[32];
        if (!t.id3v1 && end - begin >= 128 && read_at(end - 128, b, 3) &&
            memcmp(b, "TAG", 3) == 0) {
            t.id3v1 = true;
            end -= 128;
        }
        if (!t.apev2 && end >= 32 && read_at(end - 32, b, 32)) {
            const size_t n = apev2_footer_size(b, end);
            // The footer may have been read from inside the leading tags; this keeps the end from
            // moving in front of the audio's begin.
            if (n && n <= end - begin) {
                t.apev2 = true;
                t.apev2_bytes = n;
                end -= n;
            }
        }
    }
    t.audio_end = size_t(end);
}

TagInfo find_tags(uint64_t size, const ReadAt &read_at) {
    TagInfo t;
    uint64_t begin = 0;
    // Several ID3v2 tags may follow one another. begin never passes size, so the subtraction
    // cannot wrap.
    for (;;) {
        uint8_t h[10];
        if (size - begin < 10 || !read_at(begin, h, 10)) break;
        const size_t n = id3v2_size(h, 10);
        // A tag that claims more bytes than are left is not skipped: the audio then begins at its
        // header.
        if (n == 0 || n > size - begin) break;
        begin += n;
        t.id3v2_count++;
        t.id3v2_bytes += n;
    }
    t.audio_begin = size_t(begin);
    find_end_tags(t, size, read_at);
    return t;
}

TagInfo find_tags(const uint8_t *data, size_t size) {
    return find_tags(uint64_t(size), [data, size](uint64_t off, uint8_t *dst, size_t n) {
        // Compared by subtraction, since off + n could overflow.
        if (off > size || n > size - off) return false;
        memcpy(dst, data + off, n);
        return true;
    });
}

const char *status_name(int32_t st) {
    // clang-format off
    switch (st) {
        case MP3D_OK: return "MP3D_OK";
        case MP3D_END_OF_DATA: return "MP3D_END_OF_DATA";
        case MP3D_ERR_LAYER: return "MP3D_ERR_LAYER";
        case MP3D_ERR_SAMPLE_RATE: return "MP3D_ERR_SAMPLE_RATE";
        case MP3D_ERR_BITRATE: return "MP3D_ERR_BITRATE";
        case MP3D_ERR_BLOCK_TYPE: return "MP3D_ERR_BLOCK_TYPE";
        case MP3D_ERR_SYNC: return "MP3D_ERR_SYNC";
        case MP3D_ERR_NOT_ENOUGH_DATA: return "MP3D_ERR_NOT_ENOUGH_DATA";
        case MP3D_ERR_RESERVOIR: return "MP3D_ERR_RESERVOIR";
        case MP3D_ERR_HUFFMAN_TABLE: return "MP3D_ERR_HUFFMAN_TABLE";
        case MP3D_ERR_VERSION: return "MP3D_ERR_VERSION";
        case MP3D_WARN_SCALEFACTOR: return "MP3D_WARN_SCALEFACTOR";
        case MP3D_ERR_BIG_VALUES: return "MP3D_ERR_BIG_VALUES";
        case MP3D_ERR_SCFSI: return "MP3D_ERR_SCFSI";
        case MP3D_ERR_PART2_3_LENGTH: return "MP3D_ERR_PART2_3_LENGTH";
        case MP3D_ERR_STEREO_BLOCK_TYPE: return "MP3D_ERR_STEREO_BLOCK_TYPE";
        case MP3D_ERR_NEXT_SYNC: return "MP3D_ERR_NEXT_SYNC";
        case MP3D_WARN_TRUNCATED: return "MP3D_WARN_TRUNCATED";
        case MP3D_ERR_ALLOCATION: return "MP3D_ERR_ALLOCATION";
        case MP3D_NO_OUTPUT: return "MP3D_NO_OUTPUT";
        case MP3D_ERR_INIT: return "MP3D_ERR_INIT";
        case MP3D_ERR_ARGUMENT: return "MP3D_ERR_ARGUMENT";
        default: return "unknown";
    }
    // clang-format on
}

Decoder::Decoder() {
    mp3d_query_dec_mem(&session.mem_table);
    block0_ = calloc(1, session.mem_table.blocks[0].size);
    block1_ = calloc(1, session.mem_table.blocks[1].size);
    session.mem_table.blocks[0].base = block0_;
    session.mem_table.blocks[1].base = block1_;
}

Decoder::~Decoder() {
    free(block0_);
    free(block1_);
}

void fill_pattern(void *dst, size_t n, uint32_t seed) {
    uint8_t *p = static_cast<uint8_t *>(dst);
    // The low bit is forced on because a xorshift state of zero would stay zero and give only zero
    // bytes.
    uint32_t x = (seed * 2654435761u + 0x9E3779B9u) | 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p[i] = uint8_t(x >> 24);
    }
}

// Overwrites both blocks whole, so it belongs before init(), whose state it would destroy. Both
// start from the same seed and so share their leading bytes.
void Decoder::fill(uint32_t seed) {
    for (const Mp3dMemBlock &b : session.mem_table.blocks) fill_pattern(b.base, b.size, seed);
}

int32_t Decoder::init() {
    return mp3d_decode_init(&session);
}

std::string trace_line(size_t n, const Call &c) {
    char line[160];
    snprintf(line, sizeof line, "%zu %d %d %d %d %d %d %d %d", n, c.status, c.consumed,
             c.info.sampling_rate, c.info.channels, c.info.frame_samples, c.info.bitrate,
             c.info.layer, c.info.version);
    return line;
}

std::vector<uint8_t> prepare_stream(const uint8_t *data, size_t size, const Options &opt) {
    size_t begin = 0, end = size;
    if (opt.strip_tags) {
        const TagInfo t = find_tags(data, size);
        begin = t.audio_begin;
        end = t.audio_end;
    }
    std::vector<uint8_t> stream(data + begin, data + end);
    // The marker also means that the prepared stream is never empty. A 1000-byte file with an
    // ID3v1 tag becomes 872 + 8 = 880 bytes.
    stream.insert(stream.end(), kEndMarker, 0xFF);
    return stream;
}

Run::Run(const uint8_t *stream_, size_t size_, const Options &opt_, const Feed &feed_,
         CallHooks *hooks_)
    : stream(stream_), size(size_), opt(opt_), feed(feed_), hooks(hooks_) {
    if (feed.chunks.empty()) received = size;
    if (opt.fill) dec.fill(opt.fill);
    // After a failed init, step() returns false at once and last_status tells why.
    if (dec.init() != MP3D_OK) {
        result.last_status = MP3D_ERR_INIT;
        stopped = true;
    }
}

bool Run::step() {
    if (stopped || pos >= size) {
        stopped = true;
        return false;
    }
    // consumed starts at 1, so the first step loads chunks too. After a call that consumed nothing
    // the window stays as it was.
    if (!feed.chunks.empty() && consumed > 0) {
        const size_t min_window = feed.min_window > 0 ? size_t(feed.min_window) : 1;
        const size_t want = size - pos < min_window ? size - pos : min_window;
        // At least one chunk arrives even if enough is held. With chunks of 100 and min_window
        // 250, the first step receives 300; after 120 are consumed, one more chunk leaves 280. A
        // zero chunk counts as 1 so that the loop ends.
        do {
            const uint32_t c = feed.chunks[next_chunk++ % feed.chunks.size()];
            received += c ? c : 1;
            if (received > size) received = size;
        } while (received - pos < want);
    }
    const size_t left = received - pos;
    const size_t max_window = opt.max_window > 0 ? size_t(opt.max_window) : 1;
    const int32_t length = int32_t(left < max_window ? left : max_window);
    const uint8_t *window = stream + pos;
    int16_t *out = hooks && hooks->output() ? hooks->output() : pcm;
    dec.session.input = hooks ? hooks->place(window, length) : window;
    // The cast limits max_window to what an int16_t holds.
    dec.session.input_length = int16_t(length);
    const int32_t st = mp3d_decode_frame(&dec.session, &info, out);
    const size_t at = pos;
    Result &r = result;
    r.calls_made++;
    consumed = dec.session.consumed;
    if (hooks) hooks->after(st, dec.session, info, out);
    if (opt.keep_trace) r.calls.push_back(Call{st, consumed, info, pos});
    pos += size_t(consumed);
    r.last_status = st;
    // Warnings that come with samples are kept as output and not counted as damage. In an 880-byte
    // stream, refusals from offset 872 on are not counted either.
    const bool produced = has_samples(st);
    if (produced) {
        r.pcm.insert(r.pcm.end(), out, out + 576 * info.channels);
        r.channels = info.channels;
        r.sampling_rate = info.sampling_rate;
        r.blocks++;
    } else if (st != MP3D_NO_OUTPUT && st != MP3D_END_OF_DATA && at + kEndMarker < size) {
        // Refusals of the end marker itself are not damage.
        r.damaged++;
    }
    if (st == MP3D_END_OF_DATA) {
        stopped = true;
        return false;
    }
    // A call that neither consumes nor produces would repeat for ever on the same window; 64 in a
    // row end the run. Progress of either kind resets the count.
    idle = (consumed == 0 && !produced) ? idle + 1 : 0;
    if (idle >= 64) r.guard_tripped = true;
    stopped = r.guard_tripped || pos >= size;
    return !stopped;
}

Result decode_fed(const uint8_t *data, size_t size, const Options &opt, const Feed &feed,
                  CallHooks *hooks) {
    const std::vector<uint8_t> stream = prepare_stream(data, size, opt);
    Run run(stream.data(), stream.size(), opt, feed, hooks);
    while (run.step()) {
    }
    // result is a member of run, not a local itself, so without the move the samples would be
    // copied.
    return std::move(run.result);
}

Result decode_buffer(const uint8_t *data, size_t size, const Options &opt) {
    return decode_fed(data, size, opt, Feed());
}

// ---------------------------------------------------------------------------
// Byte sources

FdSource::FdSource(int fd) : fd_(fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t here = lseek(fd, 0, SEEK_CUR);
        // An offset beyond the end would make size_ wrap; such a descriptor is read as a pipe.
        // Otherwise offsets count from where the descriptor stood.
        if (here >= 0 && here <= st.st_size) {
            seekable_ = true;
            base_ = uint64_t(here);
            size_ = uint64_t(st.st_size) - base_;
        }
    }
}

long FdSource::read(uint8_t *dst, size_t n) {
    for (;;) {
        const ssize_t k = ::read(fd_, dst, n);
        if (k >= 0 || errno != EINTR) return long(k);
    }
}

// pread leaves the file offset alone, so this can be mixed with read(). Short reads are continued
// until all n bytes are there.
bool FdSource::read_at(uint64_t offset, uint8_t *dst, size_t n) {
    while (n > 0) {
        const ssize_t k = pread(fd_, dst, n, off_t(base_ + offset));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            if (k == 0) errno = EIO;  // the file shrank under us
            return false;
        }
        dst += k;
        offset += uint64_t(k);
        n -= size_t(k);
    }
    return true;
}

std::vector<std::string> stream_files(const std::string &dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return files;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // An error ends the walk, and the files found up to then are still returned.
        if (ec) break;
        // The continue still runs the increment, which without this call would enter the folder.
        if (it->is_directory() && it->path().filename() == "regress") {
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (it->is_regular_file() &&
            (ext == ".mp3" || ext == ".mp2" || ext == ".mp1" || ext == ".mpa" || ext == ".bit"))
            files.push_back(it->path().string());
    }
    // Directory order is unspecified; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace host
