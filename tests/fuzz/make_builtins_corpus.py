#!/usr/bin/python3
"""Writes inputs of fuzz_builtins from the list of callable builtins that the
target writes when FUZZ_BUILTINS_LIST names a file ("name count" a line).

  make_builtins_corpus.py LIST OUTDIR           the seed corpus: every builtin
      with every argument at each of a few hostile values, with no arguments
      and with 64, grouped by family (the name up to its second '_').
  make_builtins_corpus.py --sweep LIST OUTDIR   the full sweep: every palette
      value in every argument position of every builtin, the other arguments
      1 or, for the first, a live resource of the builtin's kind.

An input is a list of calls: 0x80, the name's length and bytes, the argument
count, then one palette code per argument (see Argument in fuzz_builtins.cpp).
"""
import os
import sys

PALETTE = 40
CALLS_PER_INPUT = 4  # kCallsPerInput of the target
ONE = 2               # the real 1
INT_MAX = 4
MINUS_1E18 = 11
NAN = 12
INF = 13
LONG = 26
HUGE = 27
PATH_UP = 28
ARRAY = 30
UNDEF = 31
FRESH = 32
FREED = 33
# The values every builtin meets in the seed corpus, in every argument.
SEED_CODES = [INT_MAX, 10, MINUS_1E18, NAN, LONG, PATH_UP, ARRAY, FRESH, FREED]


def call(name, codes):
    b = name.encode()
    assert len(b) < 256 and len(codes) <= 64
    return bytes([0x80, len(b)]) + b + bytes([len(codes)]) + bytes(codes)


def arity(count):
    return count if count >= 0 else 4


def family(name):
    parts = name.split('_')
    return '_'.join(parts[:2]) if len(parts) > 2 else parts[0]


def write_inputs(outdir, prefix, calls):
    os.makedirs(outdir, exist_ok=True)
    for i in range(0, len(calls), CALLS_PER_INPUT):
        with open(os.path.join(outdir, '%s_%03d' % (prefix, i // CALLS_PER_INPUT)), 'wb') as f:
            f.write(b''.join(calls[i:i + CALLS_PER_INPUT]))


def read_list(path):
    out = []
    with open(path) as f:
        for line in f:
            name, count = line.split()
            out.append((name, int(count)))
    return out


def seeds(builtins, outdir):
    families = {}
    for name, count in builtins:
        n = arity(count)
        calls = [call(name, [c] * max(n, 1)) for c in SEED_CODES]
        # A live resource first, the hostile value after it.
        if n > 1:
            calls += [call(name, [FRESH] + [c] * (n - 1)) for c in (INT_MAX, MINUS_1E18, HUGE)]
        calls.append(call(name, []))
        calls.append(call(name, [(k * 7) % PALETTE for k in range(64)]))
        families.setdefault(family(name), []).extend(calls)
    for fam, calls in sorted(families.items()):
        write_inputs(outdir, fam, calls)


def sweep(builtins, outdir):
    for name, count in builtins:
        n = max(arity(count), 1)
        calls = []
        for base_first in (ONE, FRESH):
            for pos in range(n):
                for c in range(PALETTE):
                    codes = [base_first] + [ONE] * (n - 1)
                    codes[pos] = c
                    calls.append(call(name, codes))
        calls.append(call(name, []))
        calls.append(call(name, [(k * 7) % PALETTE for k in range(64)]))
        write_inputs(outdir, name, calls)


def main():
    args = sys.argv[1:]
    mode = seeds
    if args and args[0] == '--sweep':
        mode = sweep
        args = args[1:]
    if len(args) != 2:
        sys.exit(__doc__)
    mode(read_list(args[0]), args[1])


if __name__ == '__main__':
    main()
