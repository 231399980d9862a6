#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
# Copyright (c) 2026-2027 The mp3d developers
"""Packs the Layer III big-values Huffman codes into the decoder's lookup tables.

Reads tests/data/iso/huffman.txt (the standard's code tables as plain text) and
writes src/tables/huffman_tables.cpp:

    python3 tools/gen/gen_huffman_tables.py [huffman.txt] [out.cpp]

Packed form: 16-bit entries, the first 32 indexed by the next 5 stream bits.
  leaf    (bit 0 = 1): bits 1-4 bits to consume at this level, bit 5 escape of x,
          bits 6-9 x, bit 10 escape of y, bits 11-14 y.
  pointer (bit 0 = 0): bits 1-4 index width n of the sub-table (stored as 16 - n
          in htab14/htab15, the linbits tables), bits 5-15 position of the
          sub-table's first entry in the same array.

The decoder refills its 32-bit window at the start of every pair (at least 15
valid bits), once more after the step from the second level to the third, and
after each leaf. The partition therefore keeps, on every path:
  * 5 + n2 + n3 <= 15 (the first three levels fit the bits a pair starts with),
  * n3 + n4 + n5 <= 8 (the levels looked up after the mid-code refill),
  * at most 5 levels, the fifth holding leaves only,
  * codes that end on the second level no longer than 14 bits, so that the
    window never drops below 15 valid bits at the start of a pair.
Within those limits the sub-table widths are chosen so that each table gets the
entry count, level count and look-ahead listed in TARGETS where that is
reachable; otherwise the smallest table is taken.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))

# packed name -> (table number whose codes it holds, target entries, levels,
# bits needed by the first three levels)
TARGETS = [
    ('htab1', 1, 32, 1, 5), ('htab2', 2, 34, 2, 6), ('htab3', 3, 34, 2, 6),
    ('htab4', 5, 48, 2, 8), ('htab5', 6, 38, 2, 7), ('htab6', 7, 74, 3, 10),
    ('htab7', 8, 72, 3, 11), ('htab8', 9, 66, 2, 9), ('htab9', 10, 116, 3, 11),
    ('htab10', 11, 110, 3, 11), ('htab11', 12, 98, 3, 10), ('htab12', 13, 382, 5, 15),
    ('htab13', 15, 330, 3, 13), ('htab14', 16, 384, 4, 15), ('htab15', 24, 316, 3, 12),
]
LINBITS_TABLES = ('htab14', 'htab15')
ESCAPE_TABLES = ('htab12', 'htab13', 'htab14', 'htab15')
MAX_ENTRIES = 1 << 11          # positions are 11-bit
FIRST_LEVEL = 5
FIRST3_LIMIT = 15
AFTER_REFILL_LIMIT = 8
MAX_LEVELS = 5
SECOND_LEVEL_LEAF_LIMIT = 14


def parse(path):
    tables, linbits = {}, {}
    cur = None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            w = line.split()
            if w[0] == 'table':
                cur = int(w[1])
                tables[cur] = {}
                linbits[cur] = int(w[3])
            elif w[0] == 'count1':
                cur = None
            elif cur is not None:
                x, y, hlen, code = int(w[0]), int(w[1]), int(w[2]), w[3]
                assert len(code) == hlen
                tables[cur][code] = (x, y)
    return tables, linbits


class Packer:
    def __init__(self, codes, max_levels, first3):
        self.codes = codes
        self.max_levels = max_levels
        self.first3 = first3
        self.memo = {}
        self.maxlen = {}
        self.wide_first = False

    def max_len_under(self, p):
        if p not in self.maxlen:
            self.maxlen[p] = max(len(c) for c in self.codes if c.startswith(p))
        return self.maxlen[p]

    def leaf_at(self, p, n, e):
        """The code that the n-bit extension e of prefix p completes, or None."""
        s = p + e
        for k in range(len(p) + 1, len(s) + 1):
            if s[:k] in self.codes:
                return s[:k]
        return None

    def children(self, p, n):
        out = []
        for i in range(1 << n):
            e = format(i, '0%db' % n)
            c = self.leaf_at(p, n, e)
            out.append((e, c))
        return out

    def widths(self, p, level, n2, rem):
        depth_left = self.max_len_under(p) - len(p)
        if level == 1:
            return [FIRST_LEVEL]
        if level == 2:
            hi = min(FIRST3_LIMIT - FIRST_LEVEL, self.first3 - FIRST_LEVEL)
        elif level == 3:
            hi = min(FIRST3_LIMIT - FIRST_LEVEL - n2, self.first3 - FIRST_LEVEL - n2,
                     AFTER_REFILL_LIMIT)
        else:
            hi = rem
        hi = min(hi, depth_left)
        out = []
        for n in range(1, hi + 1):
            if level == self.max_levels and n < depth_left:
                continue  # the last level holds leaves only
            if level == 2:
                long_leaf = any(c is not None and len(c) > SECOND_LEVEL_LEAF_LIMIT
                                for _, c in self.children(p, n))
                if long_leaf:
                    continue
            out.append(n)
        return out

    def next_ctx(self, level, n, n2, rem):
        if level == 2:
            return n, None
        if level == 3:
            return n2, AFTER_REFILL_LIMIT - n
        if level >= 4:
            return n2, rem - n
        return None, None

    def sizes(self, p, level, n2=None, rem=None):
        """Bitset of the entry totals reachable for the sub-table at p."""
        key = (p, level, n2, rem)
        if key in self.memo:
            return self.memo[key]
        total = 0
        for n in self.widths(p, level, n2, rem):
            acc = 1 << (1 << n)
            nn2, nrem = self.next_ctx(level, n, n2, rem)
            ok = True
            for e, c in self.children(p, n):
                if c is not None:
                    continue
                if level + 1 > self.max_levels:
                    ok = False
                    break
                sub = self.sizes(p + e, level + 1, nn2, nrem)
                if sub == 0:
                    ok = False
                    break
                acc = convolve(acc, sub)
            if ok:
                total |= acc
        self.memo[key] = total
        return total

    def build(self, p, level, target, n2=None, rem=None):
        """A tree of (width, [children]) with exactly `target` entries."""
        for n in sorted(self.widths(p, level, n2, rem), reverse=self.wide_first):
            nn2, nrem = self.next_ctx(level, n, n2, rem)
            kids = self.children(p, n)
            ptrs = [e for e, c in kids if c is None]
            if ptrs and level + 1 > self.max_levels:
                continue
            subs = [self.sizes(p + e, level + 1, nn2, nrem) for e in ptrs]
            if any(s == 0 for s in subs):
                continue
            prefix = [1]
            for s in subs:
                prefix.append(convolve(prefix[-1], s))
            want = target - (1 << n)
            if want < 0 or not (prefix[-1] >> want) & 1:
                continue
            picks = []
            for i in range(len(subs) - 1, -1, -1):
                s = subs[i]
                v = 0
                while True:
                    if (s >> v) & 1 and want - v >= 0 and (prefix[i] >> (want - v)) & 1:
                        break
                    v += 1
                picks.append(v)
                want -= v
            picks.reverse()
            sub_nodes = {e: self.build(p + e, level + 1, picks[i], nn2, nrem)
                         for i, e in enumerate(ptrs)}
            return (p, n, kids, sub_nodes)
        raise RuntimeError('no partition of %d entries at %r' % (target, p))


def convolve(a, b):
    out = 0
    i = 0
    while b:
        if b & 1:
            out |= a << i
        b >>= 1
        i += 1
    return out & ((1 << (MAX_ENTRIES + 1)) - 1)


def lowest_bit(x):
    return (x & -x).bit_length() - 1


def emit(name, tree, linbits_kind, escape):
    """Lays the sub-tables out breadth first and packs the entries."""
    order = []
    queue = [tree]
    while queue:
        node = queue.pop(0)
        order.append(node)
        queue.extend(node[3][e] for e, _ in node[2] if e in node[3])
    pos, at = {}, 0
    for node in order:
        pos[node[0]] = at
        at += 1 << node[1]
    entries = []
    codes = tree_codes
    for node in order:
        p, n, kids, subs = node
        for e, c in kids:
            if c is None:
                sub = subs[e]
                w = 16 - sub[1] if linbits_kind else sub[1]
                assert 1 <= w <= 15 and pos[p + e] < MAX_ENTRIES
                entries.append((pos[p + e] << 5) | (w << 1))
            else:
                x, y = codes[c]
                ex = 1 if escape and x == 15 else 0
                ey = 1 if escape and y == 15 else 0
                bits = len(c) - len(p)
                assert 1 <= bits <= n
                entries.append(1 | (bits << 1) | (ex << 5) | (x << 6) | (ey << 10) | (y << 11))
    return entries


def stats(tree):
    levels, first3 = 0, 0

    def walk(node, level, acc):
        nonlocal levels, first3
        levels = max(levels, level)
        if level <= 3:
            first3 = max(first3, acc + node[1])
        for e, s in node[3].items():
            walk(s, level + 1, acc + node[1] if level <= 3 else acc)
    walk(tree, 1, 0)
    return levels, first3


def main():
    global tree_codes
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'tests', 'data', 'iso',
                                                               'huffman.txt')
    dst = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, 'src', 'tables',
                                                               'huffman_tables.cpp')
    tables, linbits = parse(src)
    # The linbits tables share two code sets.
    for t in range(17, 24):
        assert tables[t] == tables[16], t
    for t in range(25, 32):
        assert tables[t] == tables[24], t

    out = []
    report = []
    for name, num, target, levels, first3 in TARGETS:
        codes = tables[num]
        tree_codes = codes
        packer = None
        tree = None
        for lv, f3 in ((levels, first3), (MAX_LEVELS, FIRST3_LIMIT)):
            packer = Packer(codes, lv, f3)
            reach = packer.sizes('', 1)
            if reach == 0:
                continue
            t = target if (reach >> target) & 1 else lowest_bit(reach)
            # Narrow sub-tables first; wide ones first when that is what it
            # takes to reach the listed look-ahead as well.
            tree = packer.build('', 1, t)
            if stats(tree) != (lv, f3):
                packer.wide_first = True
                wide = packer.build('', 1, t)
                if stats(wide) == (lv, f3):
                    tree = wide
            break
        assert tree is not None, name
        entries = emit(name, tree, name in LINBITS_TABLES, name in ESCAPE_TABLES)
        lv, f3 = stats(tree)
        longest = max(len(c) for c in codes)
        report.append('%-7s table %2d: %3d entries (listed %3d), %d levels, longest code %2d, '
                      'first three levels %2d bits' % (name, num, len(entries), target, lv,
                                                        longest, f3))
        out.append((name, num, entries, lv, longest, f3))

    with open(dst, 'w') as f:
        w = f.write
        w('// Generated by tools/gen/gen_huffman_tables.py from tests/data/iso/huffman.txt;\n')
        w('// do not edit. The big-values Huffman codes packed for a 5-bit first-level\n')
        w('// lookup, with deeper sub-tables reached through pointer entries.\n')
        w('//   leaf    (bit 0 = 1): bits 1-4 bits consumed at this level, bit 5 escape\n')
        w('//           of x, bits 6-9 x, bit 10 escape of y, bits 11-14 y.\n')
        w('//   pointer (bit 0 = 0): bits 1-4 index width n of the sub-table (16 - n in\n')
        w('//           htab14 and htab15), bits 5-15 its first entry.\n')
        w('// Escape flags mark x or y = 15 in htab12 to htab15; only the linbits tables\n')
        w('// (htab14, htab15) honour them. Look-ahead stays within 15 bits over the\n')
        w('// first three levels and 8 bits after the mid-code refill.\n')
        w('#include "tables/tables.h"\n\n')
        for name, num, entries, lv, longest, f3 in out:
            w('// table %d: %d entries, %d levels, longest code %d bits, first three levels '
              '%d bits\n' % (num, len(entries), lv, longest, f3))
            w('const uint16_t %s[%d] = {\n' % (name, len(entries)))
            for i in range(0, len(entries), 10):
                w('    ' + ', '.join('0x%04X' % v for v in entries[i:i + 10]) + ',\n')
            w('};\n\n')
        names = {num: name for name, num, *_ in TARGETS}
        refs = []
        for sel in range(32):
            if sel in (0, 4, 14):
                refs.append('nullptr')
            elif sel < 16:
                refs.append(names[sel])
            elif sel < 24:
                refs.append('htab14')
            else:
                refs.append('htab15')
        w('// By table_select: none for 0 (all zero) and for 4 and 14 (not defined).\n')
        w('const uint16_t *const htab_for_select[32] = {\n')
        for i in range(0, 32, 8):
            w('    ' + ', '.join(refs[i:i + 8]) + ',\n')
        w('};\n')
    print('\n'.join(report))


tree_codes = None
if __name__ == '__main__':
    main()
