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

size_t apev2_footer_size(const uint8_t *f, uint64_t end) {
    if (memcmp(f, "APETAGEX", 8) != 0) return 0;
    const uint32_t size = le32(f + 12);  // items plus footer
    const uint32_t flags = le32(f + 20);
    const uint64_t total = uint64_t(size) + ((flags & 0x80000000u) ? 32 : 0);
    if (size < 32 || total > end) return 0;
    return size_t(total);
}

size_t apev2_size(const uint8_t *data, size_t end) {
    if (end < 32) return 0;
    return apev2_footer_size(data + end - 32, end);
}

void find_end_tags(TagInfo &t, uint64_t size, const ReadAt &read_at) {
    const uint64_t begin = t.audio_begin;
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
    for (;;) {
        uint8_t h[10];
        if (size - begin < 10 || !read_at(begin, h, 10)) break;
        const size_t n = id3v2_size(h, 10);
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
    stream.insert(stream.end(), kEndMarker, 0xFF);
    return stream;
}

Run::Run(const uint8_t *stream_, size_t size_, const Options &opt_, const Feed &feed_,
         CallHooks *hooks_)
    : stream(stream_), size(size_), opt(opt_), feed(feed_), hooks(hooks_) {
    if (feed.chunks.empty()) received = size;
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
    if (!feed.chunks.empty() && consumed > 0) {
        const size_t min_window = feed.min_window > 0 ? size_t(feed.min_window) : 1;
        const size_t want = size - pos < min_window ? size - pos : min_window;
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

MemorySource::MemorySource(const uint8_t *data, size_t size, bool seekable, size_t max_chunk)
    : data_(data), size_(size), max_chunk_(max_chunk ? max_chunk : 1), seekable_(seekable) {}

long MemorySource::read(uint8_t *dst, size_t n) {
    rng_ = rng_ * 1103515245u + 12345u;
    const size_t chunk = 1 + (rng_ >> 8) % max_chunk_;
    const size_t k = std::min({n, chunk, size_ - pos_});
    if (k) memcpy(dst, data_ + pos_, k);
    pos_ += k;
    return long(k);
}

bool MemorySource::read_at(uint64_t offset, uint8_t *dst, size_t n) {
    if (!seekable_ || offset > size_ || n > size_ - offset) return false;
    if (n) memcpy(dst, data_ + offset, n);
    return true;
}

// ---------------------------------------------------------------------------
// The prepared stream

static constexpr size_t kChunk = 65536;

PreparedStream::PreparedStream(ByteSource &src, bool strip_tags) : src_(src), strip_(strip_tags) {}

bool PreparedStream::fill() {
    // Drop released bytes once they dominate, so the buffer stays bounded.
    if (pend_off_ > kChunk && pend_off_ * 2 > pend_.size()) {
        pend_.erase(pend_.begin(), pend_.begin() + long(pend_off_));
        pend_off_ = 0;
    }
    const size_t old = pend_.size();
    pend_.resize(old + kChunk);
    const long k = src_.read(pend_.data() + old, kChunk);
    pend_.resize(old + size_t(std::max(k, 0L)));
    if (k < 0) return false;
    if (k == 0) src_end_ = true;
    total_read_ += uint64_t(k);
    update_hold();
    return true;
}

// Which held bytes may go to the decoder: none of the last 160, and none
// of an APEv2 tag (plus an ID3v1 tag in front of it) that may still turn
// out to end the stream.
void PreparedStream::update_hold() {
    const uint64_t t = total_read_;
    if (!strip_) {
        hold_from_ = t;
        return;
    }
    const uint64_t base = next_out_ - pend_off_;  // offset of pend_[0]
    const uint8_t *p = pend_.data();
    uint64_t hold = t >= kTailHold ? t - kTailHold : 0;
    for (uint64_t h = std::max(scan_pos_, base); h + 32 <= t; ++h) {
        const uint8_t *q = p + (h - base);
        if (q[0] != 'A' || memcmp(q, "APETAGEX", 8) != 0) continue;
        const uint32_t size = le32(q + 12), flags = le32(q + 20);
        if ((flags & (1u << 29)) && size >= 32 && size <= kMaxApeHold)
            ape_headers_.push_back(ApeHeader{h, h + 32 + size});
    }
    scan_pos_ = std::max(scan_pos_, t >= 31 ? t - 31 : 0);
    // A tag can end the stream, or sit right before an ID3v1 tag there.
    ape_headers_.erase(std::remove_if(ape_headers_.begin(), ape_headers_.end(),
                                      [t](const ApeHeader &a) { return a.end + 128 < t; }),
                       ape_headers_.end());
    for (const ApeHeader &a : ape_headers_) hold = std::min(hold, a.at >= 128 ? a.at - 128 : 0);
    for (uint64_t f = std::max(t >= 128 ? t - 128 : 0, base + 32); f <= t; ++f) {
        const size_t n = apev2_footer_size(p + (f - 32 - base), f);
        if (n && n <= kMaxApeHold) hold = std::min(hold, f - n >= 128 ? f - n - 128 : 0);
    }
    hold_from_ = hold;
}

// Leading ID3v2 tags, read through and dropped.
bool PreparedStream::skip_head() {
    for (;;) {
        while (pend_.size() - pend_off_ < 10 && !src_end_)
            if (!fill()) return false;
        const size_t avail = pend_.size() - pend_off_;
        const size_t n = id3v2_size(pend_.data() + pend_off_, avail);
        if (n == 0) break;
        tags_.id3v2_count++;
        tags_.id3v2_bytes += n;
        const size_t drop = std::min(n, avail);
        pend_off_ += drop;
        next_out_ += drop;
        size_t rest = n - drop;
        if (rest > 0) {
            pend_.clear();
            pend_off_ = 0;
            std::vector<uint8_t> scratch(std::min(rest, kChunk));
            while (rest > 0 && !src_end_) {
                const long k = src_.read(scratch.data(), std::min(rest, scratch.size()));
                if (k < 0) return false;
                if (k == 0) src_end_ = true;
                rest -= size_t(k);
                next_out_ += uint64_t(k);
                total_read_ += uint64_t(k);
            }
        }
        scan_pos_ = std::max(scan_pos_, next_out_);
        update_hold();
    }
    tags_.audio_begin = size_t(next_out_);
    return true;
}

// The source has ended: the tags at the end are now known.
void PreparedStream::finish_tail() {
    const uint64_t base = next_out_ - pend_off_;
    const uint64_t t = total_read_;
    const uint8_t *p = pend_.data();
    if (strip_) {
        find_end_tags(tags_, t, [base, t, p](uint64_t off, uint8_t *d, size_t k) {
            if (off < base || off > t || k > t - off) return false;
            memcpy(d, p + (off - base), k);
            return true;
        });
    } else {
        tags_.audio_end = size_t(t);
    }
    // Bytes already handed out cannot be taken back.
    audio_end_ = std::max<uint64_t>(tags_.audio_end, next_out_);
    audio_size_ = int64_t(audio_end_ - tags_.audio_begin);
    tail_done_ = true;
}

long PreparedStream::read(uint8_t *dst, size_t n) {
    if (phase_ == 0) {
        if (src_.seekable()) {
            total_read_ = src_.size();
            if (strip_) {
                ByteSource &s = src_;
                tags_ = find_tags(total_read_, [&s](uint64_t off, uint8_t *d, size_t k) {
                    return s.read_at(off, d, k);
                });
            } else {
                tags_.audio_end = size_t(total_read_);
            }
            audio_pos_ = tags_.audio_begin;
            audio_end_ = tags_.audio_end;
            audio_size_ = int64_t(audio_end_ - audio_pos_);
        } else {
            if (strip_ && !skip_head()) return -1;
            tags_.audio_begin = size_t(next_out_);
        }
        phase_ = 1;
    }
    size_t out = 0;
    while (out < n && phase_ < 3) {
        if (phase_ == 1 && src_.seekable()) {
            const size_t k = size_t(std::min<uint64_t>(n - out, audio_end_ - audio_pos_));
            if (k == 0) {
                phase_ = 2;
                continue;
            }
            if (!src_.read_at(audio_pos_, dst + out, k)) return -1;
            audio_pos_ += k;
            out += k;
        } else if (phase_ == 1) {
            if (src_end_ && !tail_done_) finish_tail();
            const uint64_t limit = src_end_ ? audio_end_ : hold_from_;
            if (limit > next_out_) {
                const size_t k = size_t(std::min<uint64_t>(n - out, limit - next_out_));
                memcpy(dst + out, pend_.data() + pend_off_, k);
                pend_off_ += k;
                next_out_ += k;
                out += k;
            } else if (src_end_) {
                phase_ = 2;
            } else if (out > 0) {
                break;  // hand out what there is before blocking on the source
            } else {
                if (!fill()) return -1;
            }
        } else {
            const size_t k = std::min(n - out, kEndMarker - marker_out_);
            memset(dst + out, 0xFF, k);
            marker_out_ += k;
            out += k;
            if (marker_out_ == kEndMarker) phase_ = 3;
        }
    }
    return long(out);
}

// ---------------------------------------------------------------------------
// The streaming loop

StreamEnd run_stream(PreparedStream &in, const Options &opt, StreamListener &listener, Result &r) {
    Decoder dec;
    if (dec.init() != MP3D_OK) {
        r.last_status = MP3D_ERR_INIT;
        return StreamEnd::done;
    }
    const size_t win =
        size_t(std::max<int32_t>(1, std::min<int32_t>(opt.max_window, MP3D_MAX_WINDOW)));
    // Never resized: the decoder may keep pointers into it between calls.
    std::vector<uint8_t> buf(win + kChunk);
    size_t pos = 0, fill = 0;
    uint64_t base = 0;  // stream offset of buf[0]
    uint64_t skip = 0;  // consumed bytes not yet read (windows below 2889)
    bool eof = false, may_move = true, first = true;
    Mp3dFrameInfo info{};
    int16_t pcm[576 * 2] = {};  // as decode_buffer's
    int idle = 0;
    for (;;) {
        while (!eof && (fill - pos < win || skip > 0)) {
            if (buf.size() - fill < kChunk / 4 && may_move) {
                memmove(buf.data(), buf.data() + pos, fill - pos);
                base += pos;
                fill -= pos;
                pos = 0;
            }
            if (fill == buf.size()) break;  // cannot happen: the window was full before
            const long k = in.read(buf.data() + fill, buf.size() - fill);
            if (k < 0) return StreamEnd::read_error;
            if (k == 0) eof = true;
            fill += size_t(k);
            const size_t s = size_t(std::min<uint64_t>(skip, fill - pos));
            pos += s;
            skip -= s;
        }
        if (skip > 0 || pos == fill) break;  // no bytes left
        const size_t left = fill - pos;
        if (first) {
            listener.on_first_window(buf.data() + pos, left, eof);
            first = false;
        }
        dec.session.input = buf.data() + pos;
        dec.session.input_length = int16_t(std::min(left, win));
        const int32_t st = mp3d_decode_frame(&dec.session, &info, pcm);
        r.calls_made++;
        const int32_t consumed = dec.session.consumed;
        CallEvent ev{r.calls_made,      Call{st, consumed, info}, pcm,  base + pos,
                     dec.session.input, dec.session.input_length, false};
        ev.in_end_marker = in.audio_size() >= 0 && ev.position >= uint64_t(in.audio_size());
        if (size_t(consumed) > left) {
            skip = size_t(consumed) - left;
            pos = fill;
        } else {
            pos += size_t(std::max(consumed, 0));
        }
        r.last_status = st;
        const bool produced = has_samples(st);
        if (produced) {
            r.channels = info.channels;
            r.sampling_rate = info.sampling_rate;
            r.blocks++;
        } else if (st != MP3D_NO_OUTPUT && st != MP3D_END_OF_DATA && !ev.in_end_marker) {
            r.damaged++;  // refusals of the end marker itself are not damage
        }
        if (!listener.on_call(ev)) return StreamEnd::stopped;
        if (st == MP3D_END_OF_DATA) break;
        idle = (consumed == 0 && !produced) ? idle + 1 : 0;
        if (idle >= 64) {
            r.guard_tripped = true;
            break;
        }
        // After a call that consumed nothing the decoder may be inside a
        // Layer II frame and read on from its old window.
        may_move = consumed > 0;
    }
    return StreamEnd::done;
}

namespace {
class Collector : public StreamListener {
public:
    Collector(Result &r, bool trace) : r_(r), trace_(trace) {}
    bool on_call(const CallEvent &ev) override {
        if (trace_) r_.calls.push_back(ev.call);
        if (has_samples(ev.call.status))
            r_.pcm.insert(r_.pcm.end(), ev.pcm, ev.pcm + 576 * ev.call.info.channels);
        return true;
    }

private:
    Result &r_;
    bool trace_;
};
}  // namespace

Result decode_stream(ByteSource &src, const Options &opt) {
    Result r;
    PreparedStream in(src, opt.strip_tags);
    Collector c(r, opt.keep_trace);
    if (run_stream(in, opt, c, r) == StreamEnd::read_error) r.read_error = errno ? errno : EIO;
    return r;
}

std::vector<std::string> stream_files(const std::string &dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return files;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec) break;
        if (it->is_directory() && it->path().filename() == "regress") {
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (it->is_regular_file() &&
            (ext == ".mp3" || ext == ".mp2" || ext == ".mp1" || ext == ".mpa" || ext == ".bit"))
            files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace host
