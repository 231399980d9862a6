// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// mp3d_l1enc: a small Layer I encoder that makes test streams. It aims to be
// correct, not good: the standard's analysis filterbank, scale factors from
// each subband's peak, and a greedy bit allocation that lowers the
// estimated quantisation noise most per bit, with no psychoacoustic model.
//
//   mp3d_l1enc [-r RATE -c CHANNELS] [-b KBPS] [-m MODE] [-x EXT] [-s N] [-e] INPUT OUTPUT
//
// INPUT is a 16-bit PCM WAV file, or raw signed 16-bit little-endian PCM
// (then -r and -c are needed). RATE 32000, 44100, 48000 gives MPEG-1,
// 16000, 22050, 24000 MPEG-2 (LSF). MODE is stereo, joint, dual or mono
// (default: mono for one channel, stereo for two); EXT is the joint
// stereo mode_extension (bound 4 * EXT + 4, default 0); -s N takes every
// scale factor N indexes larger than the peak needs (down to index 0), so
// that signals at normal levels reach the largest scale factors, which only
// subband peaks above 1.0 would need; -e adds the CRC.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "l1enc_window.h"

namespace {

const double kPi = 3.14159265358979323846;
const int kRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
const int kKbps[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
};

[[noreturn]] void fail(const std::string &msg) {
    fprintf(stderr, "mp3d_l1enc: %s\n", msg.c_str());
    exit(1);
}

std::vector<uint8_t> read_all(const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f) fail(std::string(path) + ": cannot open");
    std::vector<uint8_t> v;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
    fclose(f);
    return v;
}

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

struct Pcm {
    int rate = 0, channels = 0;
    std::vector<int16_t> samples;  // interleaved
};

// 16-bit PCM WAV (plain or extensible format), or raw when not RIFF.
Pcm read_input(const char *path, int rate, int channels) {
    const std::vector<uint8_t> b = read_all(path);
    Pcm p;
    size_t begin = 0, end = b.size();
    if (b.size() >= 12 && !memcmp(b.data(), "RIFF", 4) && !memcmp(b.data() + 8, "WAVE", 4)) {
        size_t pos = 12;
        bool have_fmt = false, have_data = false;
        while (pos + 8 <= b.size()) {
            const uint32_t size = le32(&b[pos + 4]);
            const size_t body = pos + 8;
            if (!memcmp(&b[pos], "fmt ", 4) && body + 16 <= b.size()) {
                const uint16_t format = le16(&b[body]);
                if (format != 1 && format != 0xFFFE) fail("WAV is not PCM");
                p.channels = le16(&b[body + 2]);
                p.rate = int(le32(&b[body + 4]));
                if (le16(&b[body + 14]) != 16) fail("WAV is not 16-bit");
                have_fmt = true;
            } else if (!memcmp(&b[pos], "data", 4)) {
                begin = body;
                end = body + size <= b.size() ? body + size : b.size();
                have_data = true;
                break;
            }
            pos = body + size + (size & 1);
        }
        if (!have_fmt || !have_data) fail("WAV without fmt or data chunk");
    } else {
        if (rate <= 0 || channels <= 0) fail("raw input needs -r and -c");
        p.rate = rate;
        p.channels = channels;
    }
    if (p.channels < 1 || p.channels > 2) fail("only 1 or 2 channels");
    for (size_t i = begin; i + 1 < end; i += 2) p.samples.push_back(int16_t(le16(&b[i])));
    return p;
}

class BitWriter {
public:
    void put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bits_ % 8 == 0) out_.push_back(0);
            if ((v >> i) & 1) out_.back() |= uint8_t(0x80 >> (bits_ % 8));
            ++bits_;
        }
    }
    size_t bits() const { return bits_; }
    std::vector<uint8_t> &bytes() { return out_; }
private:
    std::vector<uint8_t> out_;
    size_t bits_ = 0;
};

// CRC-16 (x^16 + x^15 + x^2 + 1, initial value all ones) over a bit string.
struct Crc {
    uint16_t crc = 0xFFFF;
    void put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            const bool top = ((crc >> 15) & 1) != ((v >> i) & 1);
            crc = uint16_t(crc << 1);
            if (top) crc ^= 0x8005;
        }
    }
};

// The standard's analysis filterbank: 32 new samples in, 32 subband
// samples out, per channel.
class Analysis {
public:
    Analysis() {
        for (int i = 0; i < 512; ++i) c_[i] = kSynthesisWindowD65536[i] / (65536.0 * 32.0);
        for (int k = 0; k < 32; ++k)
            for (int i = 0; i < 64; ++i) m_[k][i] = cos((2 * k + 1) * (i - 16) * kPi / 64.0);
    }
    void run(const double *in32, double *out32) {
        memmove(x_ + 32, x_, 480 * sizeof(double));
        for (int i = 0; i < 32; ++i) x_[31 - i] = in32[i];  // newest sample at x_[0]
        double y[64];
        for (int i = 0; i < 64; ++i) {
            double s = 0;
            for (int j = 0; j < 8; ++j) s += c_[i + 64 * j] * x_[i + 64 * j];
            y[i] = s;
        }
        for (int k = 0; k < 32; ++k) {
            double s = 0;
            for (int i = 0; i < 64; ++i) s += m_[k][i] * y[i];
            out32[k] = s;
        }
    }
private:
    double c_[512];
    double m_[32][64];
    double x_[512] = {};
};

double scalefactor(int i) { return pow(2.0, 1.0 - i / 3.0); }

// The smallest scale factor not below the peak (index 0 when even 2.0 is).
int scalefactor_index(double peak) {
    for (int i = 62; i >= 0; --i)
        if (scalefactor(i) >= peak) return i;
    return 0;
}

// A code of nb bits for x in [-1, 1]: the levels are 2m / (2^nb - 1) for
// |m| <= 2^(nb-1) - 1, sent as m - 1 + 2^(nb-1) (never all ones).
uint32_t quantize(double x, int nb) {
    const int top = (1 << (nb - 1)) - 1;
    long m = lround(x * ((1 << nb) - 1) / 2.0);
    if (m > top) m = top;
    if (m < -top) m = -top;
    return uint32_t(m - 1 + (1 << (nb - 1)));
}

struct Options {
    int rate = 0, channels = 0, kbps = 0, mode = -1, ext = 0, headroom = 0;
    bool crc = false;
    const char *input = nullptr, *output = nullptr;
};

int parse_mode(const char *s) {
    if (!strcmp(s, "stereo")) return 0;
    if (!strcmp(s, "joint")) return 1;
    if (!strcmp(s, "dual")) return 2;
    if (!strcmp(s, "mono")) return 3;
    fail(std::string("unknown mode ") + s);
}

Options parse_args(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) fail("missing value after " + a);
            return argv[++i];
        };
        if (a == "-r") o.rate = atoi(value());
        else if (a == "-c") o.channels = atoi(value());
        else if (a == "-b") o.kbps = atoi(value());
        else if (a == "-m") o.mode = parse_mode(value());
        else if (a == "-x") o.ext = atoi(value());
        else if (a == "-s") o.headroom = atoi(value());
        else if (a == "-e") o.crc = true;
        else if (!o.input) o.input = argv[i];
        else if (!o.output) o.output = argv[i];
        else fail("too many arguments");
    }
    if (!o.input || !o.output)
        fail("usage: mp3d_l1enc [-r RATE -c CHANNELS] [-b KBPS] [-m stereo|joint|dual|mono] "
             "[-x EXT] [-s N] [-e] INPUT OUTPUT");
    if (o.ext < 0 || o.ext > 3) fail("mode_extension must be 0 to 3");
    if (o.headroom < 0 || o.headroom > 62) fail("headroom must be 0 to 62");
    return o;
}

// One bit allocation item: a subband of one channel, or a joint subband
// shared by both channels.
struct Item {
    int sb;
    int ch0, ch1;  // ch1 = -1 for one channel
    int nb = 0;
};

}  // namespace

int main(int argc, char **argv) {
    const Options o = parse_args(argc, argv);
    const Pcm pcm = read_input(o.input, o.rate, o.channels);
    const int nch = pcm.channels;

    int version = -1, sf_index = -1;
    for (int v = 0; v < 2; ++v)
        for (int k = 0; k < 3; ++k)
            if (kRates[v][k] == pcm.rate) version = v, sf_index = k;
    if (version < 0) fail("unsupported sampling rate " + std::to_string(pcm.rate));
    const int mode = o.mode >= 0 ? o.mode : (nch == 1 ? 3 : 0);
    if ((mode == 3) != (nch == 1)) fail("mono mode needs one channel, the others two");
    const int kbps = o.kbps ? o.kbps : (version == 1 ? 384 : 192);
    int bitrate_index = -1;
    for (int i = 1; i < 15; ++i)
        if (kKbps[version][i] == kbps) bitrate_index = i;
    if (bitrate_index < 0) fail("bit rate " + std::to_string(kbps) + " not allowed at this rate");
    const int bound = mode == 1 ? 4 * o.ext + 4 : 32;

    // Zeros behind the input let the filterbank's delay run out.
    const size_t frames = (pcm.samples.size() / size_t(nch) + 383) / 384 + 2;
    const long per_frame = 12L * kbps * 1000;  // in 4-byte slots times rate
    long padding_rest = 0;

    std::vector<Analysis> bank(static_cast<size_t>(nch));
    std::vector<uint8_t> out;
    for (size_t f = 0; f < frames; ++f) {
        // Subband samples of the frame: [ch][slot][sb].
        double sub[2][12][32];
        for (int s = 0; s < 12; ++s)
            for (int ch = 0; ch < nch; ++ch) {
                double in[32];
                for (int i = 0; i < 32; ++i) {
                    const size_t n = (f * 384 + size_t(s) * 32 + size_t(i)) * size_t(nch) + size_t(ch);
                    in[i] = n < pcm.samples.size() ? pcm.samples[n] / 32768.0 : 0.0;
                }
                bank[size_t(ch)].run(in, sub[ch][s]);
            }

        int padding = 0;
        padding_rest += per_frame % pcm.rate;
        if (padding_rest >= pcm.rate) {
            padding_rest -= pcm.rate;
            padding = 1;
        }
        const long frame_bits = 32 * (per_frame / pcm.rate + padding);

        // Scale factors and energies per channel and subband.
        int scf[2][32] = {};
        double energy[2][32] = {};
        for (int ch = 0; ch < nch; ++ch)
            for (int sb = 0; sb < 32; ++sb) {
                double peak = 0;
                for (int s = 0; s < 12; ++s) {
                    peak = fmax(peak, fabs(sub[ch][s][sb]));
                    energy[ch][sb] += sub[ch][s][sb] * sub[ch][s][sb];
                }
                scf[ch][sb] = scalefactor_index(peak) - o.headroom;
                if (scf[ch][sb] < 0) scf[ch][sb] = 0;
            }

        std::vector<Item> items;
        for (int sb = 0; sb < 32; ++sb) {
            if (sb < bound)
                for (int ch = 0; ch < nch; ++ch) items.push_back({sb, ch, -1});
            else
                items.push_back({sb, 0, 1});
        }
        const long side_bits = 32 + (o.crc ? 16 : 0) + 4 * long(items.size());
        long left = frame_bits - side_bits;
        // Estimated noise of an item at width nb: the signal itself when
        // nothing is sent, else the step size squared over 12 per sample.
        auto noise = [&](const Item &it, int nb) {
            double d = 0;
            for (int ch : {it.ch0, it.ch1}) {
                if (ch < 0) continue;
                if (nb == 0) {
                    d += energy[ch][it.sb];
                } else {
                    const double step = 2.0 * scalefactor(scf[ch][it.sb]) / ((1 << nb) - 1);
                    d += step * step;  // 12 samples of step^2 / 12
                }
            }
            return d;
        };
        // Each step raises one item to the width that lowers the noise most
        // per bit from where it stands; looking past the next width keeps a
        // subband whose first step would not pay (a peak far above its
        // energy) from never being coded.
        auto cost_of = [&](const Item &it, int nb) -> long {
            if (nb == 0) return 0;
            return 12L * nb + (it.nb == 0 ? 6L * (it.ch1 < 0 ? 1 : 2) : 0);
        };
        for (;;) {
            int best = -1, best_nb = 0;
            double best_gain = 0;
            long best_cost = 0;
            for (size_t i = 0; i < items.size(); ++i) {
                const Item &it = items[i];
                const double now = noise(it, it.nb);
                for (int next = it.nb == 0 ? 2 : it.nb + 1; next <= 15; ++next) {
                    const long cost = cost_of(it, next) - (it.nb ? 12L * it.nb : 0);
                    if (cost > left) break;
                    const double gain = (now - noise(it, next)) / double(cost);
                    if (gain > best_gain) {
                        best_gain = gain;
                        best = int(i);
                        best_nb = next;
                        best_cost = cost;
                    }
                }
            }
            if (best < 0) break;
            items[size_t(best)].nb = best_nb;
            left -= best_cost;
        }

        int nb[2][32] = {};
        for (const Item &it : items) {
            nb[it.ch0][it.sb] = it.nb;
            if (it.ch1 >= 0) nb[it.ch1][it.sb] = it.nb;
        }

        BitWriter w;
        Crc crc;
        const uint32_t header_lo = uint32_t(bitrate_index) << 12 | uint32_t(sf_index) << 10 |
                                   uint32_t(padding) << 9 | uint32_t(mode) << 6 |
                                   uint32_t(mode == 1 ? o.ext : 0) << 4;
        w.put(0x7FF, 11);                 // sync
        w.put(version == 1 ? 3 : 2, 2);   // MPEG-1 or MPEG-2
        w.put(3, 2);                      // Layer I
        w.put(o.crc ? 0 : 1, 1);        // protection_bit
        w.put(header_lo, 16);
        crc.put(header_lo, 16);
        for (const Item &it : items) crc.put(uint32_t(it.nb ? it.nb - 1 : 0), 4);
        if (o.crc) w.put(crc.crc, 16);
        for (const Item &it : items) w.put(uint32_t(it.nb ? it.nb - 1 : 0), 4);
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < nch; ++ch)
                if (nb[ch][sb]) w.put(uint32_t(scf[ch][sb]), 6);
        for (int s = 0; s < 12; ++s)
            for (const Item &it : items) {
                if (!it.nb) continue;
                const double sf0 = scalefactor(scf[it.ch0][it.sb]);
                double x = sub[it.ch0][s][it.sb] / sf0;
                if (it.ch1 >= 0) {
                    // Joint stereo: one value for both channels, each scaled by
                    // its own scale factor; least squares over the pair.
                    const double sf1 = scalefactor(scf[it.ch1][it.sb]);
                    x = (sub[it.ch0][s][it.sb] * sf0 + sub[it.ch1][s][it.sb] * sf1) /
                        (sf0 * sf0 + sf1 * sf1);
                }
                w.put(quantize(x, it.nb), it.nb);
            }
        if (long(w.bits()) > frame_bits) fail("internal: frame overflow");
        while (long(w.bits()) < frame_bits) w.put(0, 1);
        out.insert(out.end(), w.bytes().begin(), w.bytes().end());
    }

    FILE *f = fopen(o.output, "wb");
    if (!f) fail(std::string(o.output) + ": cannot create");
    if (fwrite(out.data(), 1, out.size(), f) != out.size()) fail("write error");
    fclose(f);
    return 0;
}
