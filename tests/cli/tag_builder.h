// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// Tags as taggers write them, to wrap real encoder streams in.
#ifndef MP3D_TEST_TAG_BUILDER_H
#define MP3D_TEST_TAG_BUILDER_H

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace tags {

inline void put_be32_syncsafe(std::vector<uint8_t> &v, uint32_t n) {
    for (int s = 21; s >= 0; s -= 7) v.push_back(uint8_t((n >> s) & 0x7F));
}
inline void put_le32(std::vector<uint8_t> &v, uint32_t n) {
    for (int s = 0; s < 32; s += 8) v.push_back(uint8_t(n >> s));
}

// An ID3v2.4 tag: a title frame and a picture frame of `picture` bytes
// whose content is full of MPEG sync words, so that a tag not skipped
// would be decoded as frames. `footer` adds the 10-byte footer.
inline std::vector<uint8_t> id3v2(size_t picture, bool footer = false) {
    std::vector<uint8_t> body;
    auto frame = [&body](const char *id, const std::vector<uint8_t> &data) {
        std::vector<uint8_t> f(10 + data.size(), 0);
        memcpy(f.data(), id, 4);
        for (int i = 0; i < 4; ++i)
            f[size_t(4 + i)] = uint8_t((data.size() >> (21 - 7 * i)) & 0x7F);
        memcpy(f.data() + 10, data.data(), data.size());
        body.insert(body.end(), f.begin(), f.end());
    };
    const char title[] = "\x03Test title";
    frame("TIT2", std::vector<uint8_t>(title, title + sizeof title - 1));
    // encoding 0, "image/jpeg", picture type 3, empty description, data
    std::vector<uint8_t> pic(std::max(picture, size_t(16)), 0);
    memcpy(pic.data() + 1, "image/jpeg", 10);
    pic[12] = 3;
    uint32_t x = 1;
    for (size_t i = 14; i + 4 <= pic.size(); i += 4) {
        x = x * 1664525u + 1013904223u;
        // One in 16 four-byte groups is an MPEG-1 Layer III header.
        const uint8_t h[4] = {0xFF, 0xFB, 0x90, 0x64};
        for (size_t k = 0; k < 4; ++k) pic[i + k] = (x >> 28) == 0 ? h[k] : uint8_t(x >> (8 * k));
    }
    frame("APIC", pic);
    body.resize(body.size() + 64, 0);  // padding
    std::vector<uint8_t> t = {'I', 'D', '3', 4, 0, uint8_t(footer ? 0x10 : 0)};
    put_be32_syncsafe(t, uint32_t(body.size()));
    t.insert(t.end(), body.begin(), body.end());
    if (footer) {
        t.insert(t.end(), {'3', 'D', 'I', 4, 0, 0x10});
        put_be32_syncsafe(t, uint32_t(body.size()));
    }
    return t;
}

// An ID3v2.4 tag of text frames (id, UTF-8 text), as taggers write them.
inline std::vector<uint8_t> id3v2_text(
    std::initializer_list<std::pair<const char *, const char *>> frames) {
    std::vector<uint8_t> body;
    for (const auto &f : frames) {
        const size_t n = 1 + strlen(f.second);  // encoding byte 3: UTF-8
        const uint8_t head[10] = {uint8_t(f.first[0]),
                                  uint8_t(f.first[1]),
                                  uint8_t(f.first[2]),
                                  uint8_t(f.first[3]),
                                  uint8_t((n >> 21) & 0x7F),
                                  uint8_t((n >> 14) & 0x7F),
                                  uint8_t((n >> 7) & 0x7F),
                                  uint8_t(n & 0x7F),
                                  0,
                                  0};
        body.insert(body.end(), head, head + 10);
        body.push_back(3);
        body.insert(body.end(), f.second, f.second + n - 1);
    }
    std::vector<uint8_t> t = {'I', 'D', '3', 4, 0, 0};
    put_be32_syncsafe(t, uint32_t(body.size()));
    t.insert(t.end(), body.begin(), body.end());
    return t;
}

inline std::vector<uint8_t> id3v1() {
    std::vector<uint8_t> t(128, 0);
    memcpy(t.data(), "TAG", 3);
    memcpy(t.data() + 3, "Test title", 10);
    memcpy(t.data() + 33, "Test artist", 11);
    t[127] = 12;
    return t;
}

// An APEv2 tag with items of `value` bytes each; `header` adds the header.
// An APEv2 tag with header and footer, as taggers write it: text items
// (flags 0) and binary ones (flags 2, a cover art item: "name\0" + data).
struct ApeItem {
    std::string key;
    std::vector<uint8_t> value;
    bool binary;
};
inline std::vector<uint8_t> apev2_items(const std::vector<ApeItem> &items) {
    std::vector<uint8_t> body;
    for (const ApeItem &it : items) {
        put_le32(body, uint32_t(it.value.size()));
        put_le32(body, it.binary ? 2u : 0u);
        body.insert(body.end(), it.key.begin(), it.key.end());
        body.push_back(0);
        body.insert(body.end(), it.value.begin(), it.value.end());
    }
    auto hdr = [&](bool is_header) {
        std::vector<uint8_t> h = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
        put_le32(h, 2000);
        put_le32(h, uint32_t(body.size() + 32));
        put_le32(h, uint32_t(items.size()));
        put_le32(h, 0x80000000u | (is_header ? 0x20000000u : 0));
        h.resize(32, 0);
        return h;
    };
    std::vector<uint8_t> t = hdr(true);
    t.insert(t.end(), body.begin(), body.end());
    const std::vector<uint8_t> f = hdr(false);
    t.insert(t.end(), f.begin(), f.end());
    return t;
}

inline std::vector<uint8_t> apev2(size_t items, size_t value, bool header) {
    std::vector<uint8_t> body;
    for (size_t i = 0; i < items; ++i) {
        put_le32(body, uint32_t(value));
        put_le32(body, 0);
        const std::string key = "Key" + std::to_string(i);
        body.insert(body.end(), key.begin(), key.end());
        body.push_back(0);
        for (size_t k = 0; k < value; ++k) body.push_back(uint8_t('a' + (k + i) % 26));
    }
    auto hdr = [&](bool is_header) {
        std::vector<uint8_t> h = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
        put_le32(h, 2000);
        put_le32(h, uint32_t(body.size() + 32));
        put_le32(h, uint32_t(items));
        put_le32(h, (header ? 0x80000000u : 0) | (is_header ? 0x20000000u : 0));
        h.resize(32, 0);
        return h;
    };
    std::vector<uint8_t> t;
    if (header) t = hdr(true);
    t.insert(t.end(), body.begin(), body.end());
    const std::vector<uint8_t> f = hdr(false);
    t.insert(t.end(), f.begin(), f.end());
    return t;
}

inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> r;
    for (const auto &p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

}  // namespace tags

#endif
