#include "host_loop.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace host {

size_t id3v2_size(const uint8_t *p, size_t avail) {
    if (avail < 10 || memcmp(p, "ID3", 3) != 0) return 0;
    if (p[3] == 0xFF || p[4] == 0xFF) return 0;
    for (int i = 6; i < 10; ++i)
        if (p[i] & 0x80) return 0;  // the size is syncsafe
    const size_t body = (size_t(p[6]) << 21) | (size_t(p[7]) << 14) | (size_t(p[8]) << 7) | p[9];
    return 10 + body + ((p[5] & 0x10) ? 10 : 0);
}

static uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

size_t apev2_size(const uint8_t *data, size_t end) {
    if (end < 32) return 0;
    const uint8_t *f = data + end - 32;
    if (memcmp(f, "APETAGEX", 8) != 0) return 0;
    const uint32_t size = le32(f + 12);  // items plus footer
    const uint32_t flags = le32(f + 20);
    const size_t total = size_t(size) + ((flags & 0x80000000u) ? 32 : 0);
    if (size < 32 || total > end) return 0;
    return total;
}

TagInfo find_tags(const uint8_t *data, size_t size) {
    TagInfo t;
    size_t begin = 0;
    for (;;) {
        const size_t n = id3v2_size(data + begin, size - begin);
        if (n == 0 || n > size - begin) break;
        begin += n;
        t.id3v2_count++;
        t.id3v2_bytes += n;
    }
    size_t end = size;
    for (int pass = 0; pass < 2; ++pass) {
        if (!t.id3v1 && end - begin >= 128 && memcmp(data + end - 128, "TAG", 3) == 0) {
            t.id3v1 = true;
            end -= 128;
        }
        if (!t.apev2) {
            const size_t n = apev2_size(data, end);
            if (n && n <= end - begin) {
                t.apev2 = true;
                t.apev2_bytes = n;
                end -= n;
            }
        }
    }
    t.audio_begin = begin;
    t.audio_end = end;
    return t;
}

const char *status_name(int32_t st) {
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

int32_t Decoder::init() { return mp3d_decode_init(&session); }

std::string trace_line(size_t n, const Call &c) {
    char line[160];
    snprintf(line, sizeof line, "%zu %d %d %d %d %d %d %d %d", n, c.status, c.consumed,
             c.info.sampling_rate, c.info.channels, c.info.frame_samples, c.info.bitrate,
             c.info.layer, c.info.version);
    return line;
}

Result decode_buffer(const uint8_t *data, size_t size, const Options &opt) {
    Result r;
    size_t begin = 0, end = size;
    if (opt.strip_tags) {
        const TagInfo t = find_tags(data, size);
        begin = t.audio_begin;
        end = t.audio_end;
    }
    std::vector<uint8_t> stream(data + begin, data + end);
    stream.insert(stream.end(), kEndMarker, 0xFF);

    Decoder dec;
    if (dec.init() != MP3D_OK) {
        r.last_status = MP3D_ERR_INIT;
        return r;
    }
    Mp3dFrameInfo info{};
    // Zeroed once so that a block the decoder failed to write reads the
    // same on every build instead of whatever the stack held.
    int16_t pcm[576 * 2] = {};
    size_t pos = 0;
    int idle = 0;
    while (pos < stream.size()) {
        const size_t left = stream.size() - pos;
        dec.session.input = stream.data() + pos;
        dec.session.input_length = int16_t(left < size_t(opt.max_window) ? left : size_t(opt.max_window));
        const int32_t st = mp3d_decode_frame(&dec.session, &info, pcm);
        r.calls_made++;
        const int32_t consumed = dec.session.consumed;
        if (opt.keep_trace) r.calls.push_back(Call{st, consumed, info});
        pos += size_t(consumed);
        r.last_status = st;
        const bool produced = has_samples(st);
        if (produced) {
            r.pcm.insert(r.pcm.end(), pcm, pcm + 576 * info.channels);
            r.channels = info.channels;
            r.sampling_rate = info.sampling_rate;
            r.blocks++;
        } else if (st != MP3D_NO_OUTPUT && st != MP3D_END_OF_DATA &&
                   pos - size_t(consumed) < stream.size() - kEndMarker) {
            // Refusals of the end marker itself are not damage.
            r.damaged++;
        }
        if (st == MP3D_END_OF_DATA) break;
        idle = (consumed == 0 && !produced) ? idle + 1 : 0;
        if (idle >= 64) {
            r.guard_tripped = true;
            break;
        }
    }
    return r;
}

}  // namespace host
