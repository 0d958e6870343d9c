#!/usr/bin/env python3
"""Writes arith_cases.txt: expected results of the interpreter's arithmetic,
bitwise, unary, comparison and conversion operations, computed by a model of
the pair rules written here in Python (independent of the C++ code).

Each line, tab-separated:
    op  low16  second  first  ret  expected
op: add sub mul div rem mod and or xor shl shr set conv neg not
second/first: operands (for conv the second field is the target type letter;
for neg/not it is "-"). Operand forms:
    d:<hex double> f:<hex of float> i:<n> l:<n> b:<0|1> s:<text>
    vreal:<hex> vbool:<0|1> vint32:<n> vint64:<n> vstr:<text> vundef varray vptr
ret: the type letter of the ret instruction that hands the result back.
expected: "real <hex>", "bool <hex>", "int32 <n>", "int64 <n>", "string <text>",
or "error <text>".
Run once; the output is kept beside it.
"""
import math
import random
import struct

I32_MIN, I32_MAX = -2**31, 2**31 - 1
I64_MIN, I64_MAX = -2**63, 2**63 - 1
EPS = 1e-10
ENGINE = "Execution Engine - Cannot operate on string type"


def wrap32(n):
    return ((n + 2**31) % 2**32) - 2**31


def wrap64(n):
    return ((n + 2**63) % 2**64) - 2**63


def to_float32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def int32_of(x):
    # truncation; anything out of range (and NaN) is the minimum integer
    if not (x > -2147483649.0 and x < 2147483648.0):
        return I32_MIN
    return int(x)


def int64_of(x):
    if not (x >= -9223372036854775808.0 and x < 9223372036854775808.0):
        return I64_MIN
    return int(x)


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def trem(a, b):
    return a - tdiv(a, b) * b


def fdiv(x, y):
    if y == 0:
        if x == 0 or math.isnan(x):
            return math.nan
        return math.copysign(math.inf, x) * math.copysign(1.0, y)
    return x / y


class Err(Exception):
    pass


# ---- operands -------------------------------------------------------------

def operand_text(o):
    kind, val = o
    if kind == 'd':
        return 'd:' + float(val).hex()
    if kind == 'f':
        return 'f:' + float(val).hex()
    if kind in ('i', 'l', 'b'):
        return '%s:%d' % (kind, val)
    if kind == 's':
        return 's:' + val
    if kind == 'vreal':
        return 'vreal:' + float(val).hex()
    if kind == 'vbool':
        return 'vbool:%d' % val
    if kind in ('vint32', 'vint64'):
        return '%s:%d' % (kind, val)
    if kind == 'vstr':
        return 'vstr:' + val
    return kind


def is_var(o):
    return o[0].startswith('v')


def value_kind(o):
    return {'vreal': 'real', 'vbool': 'bool', 'vint32': 'int32', 'vint64': 'int64', 'vstr': 'string',
            'vundef': 'undefined', 'varray': 'array', 'vptr': 'ptr'}[o[0]]


# class for arithmetic: (cls, payload)
def arith_class(o):
    k, v = o
    if k in ('d', 'f', 'i', 'l', 'b', 's'):
        return (k, v)
    if k == 'vbool':
        return ('d', float(v))
    return {'vreal': ('d', v), 'vint32': ('i', v), 'vint64': ('l', v),
            'vstr': ('s', v), 'vundef': ('undef', None), 'varray': ('array', None),
            'vptr': ('ptr', None)}[k]


WHAT = {'array': 'illegal array use', 'ptr': 'illegal pointer use', 'undef': 'undefined value'}
NAMES = {'add': 'DoAdd', 'sub': 'DoSub', 'mul': 'DoMul', 'div': 'DoDiv', 'rem': 'DoRem', 'mod': 'DoMod',
         'and': 'DoAnd', 'or': 'DoOr', 'xor': 'DoXor', 'shl': 'DoShl', 'shr': 'DoShr'}
EXEC_ERR = {'add': 'DoAdd :: Execution Error', 'sub': 'DoSub:: Execution Error', 'mul': 'DoMul :: Execution Error',
            'div': 'DoDiv :: Execution Error', 'rem': 'DoRem :: Execution Error', 'mod': 'DoMod :: Execution Error',
            'and': 'DoAnd :: Execution Error', 'or': 'DoOr :: Execution Error', 'xor': 'DoXor :: Execution Error',
            'shl': 'DoShl :: Execution Error', 'shr': 'DoShr :: Execution Error'}


def bad_operand(op, pos, o):
    cls, _ = arith_class(o)
    var = is_var(o)
    name = NAMES[op]
    if cls == 's':
        if op in ('add', 'mul'):
            return None
        if op == 'sub':
            return 'DoSub :: ' + ENGINE
        if op in ('div', 'mod', 'rem'):
            return '%s :1: %s' % (name, ENGINE) if (var and pos == 1) else '%s :: %s' % (name, ENGINE)
        if op == 'and':
            return 'DoAnd :%d: %s' % (pos, ENGINE) if var else 'DoAnd :: ' + ENGINE
        if op == 'or':
            return 'DoOr :%d: %s' % (pos, ENGINE) if (var or pos == 2) else 'DoOr :: ' + ENGINE
        if op in ('xor', 'shr'):
            return '%s :%d: %s' % (name, pos, ENGINE)
        if op == 'shl':
            return 'DoShl :: ' + ENGINE if pos == 1 else 'DoShl :2: ' + ENGINE
    if cls in WHAT:
        what = WHAT[cls]
        if op == 'mul':
            if cls == 'array' and pos == 2:
                return 'Variable is malformed'
            return what
        if op == 'shl' and pos == 1:
            return 'DoShl :: ' + what
        return '%s :%d: %s' % (name, pos, what)
    return None


NUM = ('d', 'i', 'l')


def as_float(c):
    return float(c[1])


def as_i64(c):
    return int64_of(c[1]) if c[0] == 'd' else c[1]


def numeric(op, a, b):
    """a second, b first; returns (type, value)."""
    if a[0] in NUM and b[0] in NUM:
        if 'd' in (a[0], b[0]):
            x, y = as_float(a), as_float(b)
            if op == 'add':
                return ('d', x + y)
            if op == 'sub':
                return ('d', x - y)
            if op == 'mul':
                return ('d', x * y)
            if op == 'div':
                return ('d', fdiv(x, y))
            if op == 'rem':
                if a[0] == 'i':
                    d = int32_of(y)
                    if d == 0:
                        raise Err('DoRem :: Divide by zero')
                    return ('d', float(wrap32(tdiv(a[1], d))))
                n, d = as_i64(a), as_i64(b)
                if d == 0:
                    raise Err('DoRem :: Divide by zero')
                return ('d', float(wrap64(tdiv(n, d))))
            if op == 'mod':
                if (abs(y) < 1e-10) if b[0] == 'd' else (b[1] == 0):
                    raise Err('DoMod :: Divide by zero')
                return ('d', math.fmod(x, y))
        wide = 'l' in (a[0], b[0])
        wrap = wrap64 if wide else wrap32
        t = 'l' if wide else 'i'
        x, y = a[1], b[1]
        if op == 'add':
            return (t, wrap(x + y))
        if op == 'sub':
            return (t, wrap(x - y))
        if op == 'mul':
            return (t, wrap(x * y))
        if y == 0:
            raise Err({'div': 'DoDiv', 'rem': 'DoRem', 'mod': 'DoMod'}[op] + ' :: Divide by zero')
        if op == 'mod':
            return (t, trem(x, y))
        return (t, wrap(tdiv(x, y)))
    if op == 'add' and a[0] == 's' and b[0] == 's':
        return ('s', a[1] + b[1])
    if op == 'mul' and a[0] in ('d', 'i') and b[0] == 's':
        n = int32_of(a[1]) if a[0] == 'd' else a[1]
        return ('s', b[1] * max(n, 0))
    raise Err(EXEC_ERR[op])


def bitwise(op, a, b, clear_sign):
    if a[0] in NUM and b[0] in NUM:
        if a[0] == 'i' and b[0] == 'd' and op in ('shl', 'shr'):
            count = int64_of(b[1]) & 31
            x = a[1]
            if op == 'shl':
                return ('d', float(wrap32(x << count)))
            v = (x >> count) & 0xFFFFFFFF
            if clear_sign:
                v &= 0x7FFFFFFF
            return ('d', float(v))
        if 'd' in (a[0], b[0]) or 'l' in (a[0], b[0]):
            x, y = as_i64(a), as_i64(b)
            if op == 'and':
                v = x & y
            elif op == 'or':
                v = x | y
            elif op == 'xor':
                v = x ^ y
            elif op == 'shl':
                c = y & 0xFFFFFFFFFFFFFFFF
                v = 0 if c >= 64 else wrap64(x << c)
            else:
                c = y & 0xFFFFFFFFFFFFFFFF
                v = (-1 if x < 0 else 0) if c >= 64 else x >> c
                if clear_sign:
                    v &= I64_MAX
            if 'd' in (a[0], b[0]):
                return ('d', float(v & 0xFFFFFFFFFFFFFFFF) if op == 'shr' else float(v))
            if op == 'shr' and a[0] == 'l' and b[0] == 'i':
                v &= 0xFFFFFFFF
            return ('l', v)
        x, y = a[1], b[1]
        if op == 'and':
            return ('i', x & y)
        if op == 'or':
            return ('i', x | y)
        if op == 'xor':
            return ('i', x ^ y)
        if op == 'shl':
            return ('i', wrap32(x << (y & 31)))
        v = x >> (y & 31)
        if clear_sign:
            v &= 0x7FFFFFFF
        return ('i', v)
    if (a[0] == 'd' and b[0] == 'b') or (a[0] == 'b' and b[0] == 'd'):
        if op in ('and', 'or'):
            dv = a if a[0] == 'd' else b
            bv = a if a[0] == 'b' else b
            x = int64_of(dv[1])
            bb = (1 if bv[1] == 1 else 0) if op == 'or' else bv[1]
            return ('d', float(x & bb if op == 'and' else x | bb))
    if a[0] == 'b' and b[0] == 'b' and op in ('and', 'or', 'xor'):
        if op == 'and':
            return ('b', 1 if (a[1] == 1 and b[1] == 1) else 0)
        if op == 'or':
            return ('b', 1 if (a[1] == 1 or b[1] == 1) else 0)
        return ('b', 1 if ((a[1] != 0) != (b[1] != 0)) else 0)
    raise Err(EXEC_ERR[op])


TYPED_RET = {'d': 'd', 'i': 'i', 'l': 'l', 'b': 'b', 's': 's'}


def typed_expect(t, v):
    # what ret of a typed item hands back
    if t in ('d', 'f'):
        return 'real ' + float(v).hex()
    if t in ('i', 'l'):
        return 'real ' + float(v).hex()
    if t == 'b':
        return 'bool ' + (1.0 if v != 0 else 0.0).hex()
    if t == 's':
        return 'string ' + v
    raise ValueError(t)


def value_expect(kind, t, v):
    if t == 's':
        return 'string ' + v
    if t == 'i':
        return 'int32 %d' % v
    if t == 'l':
        return 'int64 %d' % v
    # double (or a bool pair result in a value)
    k = kind if kind in ('real', 'bool') else 'real'
    return '%s %s' % (k, float(v).hex())


def arith_case(op, low16, a, b):
    """returns (ret, expected)"""
    try:
        for pos, o in ((1, b), (2, a)):
            e = bad_operand(op, pos, o)
            if e:
                raise Err(e)
        ca, cb = arith_class(a), arith_class(b)
        if op in ('add', 'sub', 'mul', 'div', 'rem', 'mod'):
            t, v = numeric(op, ca, cb)
        else:
            t, v = bitwise(op, ca, cb, (low16 & 0x8000) != 0)
    except Err as e:
        return ('e', 'error ' + str(e))
    if is_var(a) or is_var(b):
        chosen = value_kind(a) if is_var(a) else value_kind(b)
        return ('v', value_expect(chosen, t, v))
    return (TYPED_RET[t], typed_expect(t, v))


# ---- comparison -------------------------------------------------------------

def set_class(o):
    k, v = o
    if k in ('d', 'f'):
        return ('n', float(v), 'd')
    if k in ('i', 'l', 'b'):
        return ('n', v, k)
    if k == 's':
        return ('s', v, 's')
    if k == 'vbool':
        return ('n', float(v), 'd')
    return {'vreal': ('n', v, 'd'), 'vint32': ('n', v, 'i'),
            'vint64': ('n', v, 'l'), 'vstr': ('s', v, 's'), 'vundef': ('u', None, 'u'),
            'varray': ('p', 'array', 'p'), 'vptr': ('p', 'ptr', 'p')}[k]


def by_diff(code, d):
    return {1: d < -EPS, 2: d <= EPS, 3: -EPS <= d <= EPS, 4: d < -EPS or d > EPS, 5: d >= -EPS, 6: d > EPS}[code]


def set_case(code, a, b):
    ca, cb = set_class(a), set_class(b)
    # The two operands are held in different variables: two arrays are two
    # different arrays (the same pointer value is used for both pointers).
    if ca[1] == 'array':
        ca = ('p', 'array-second', 'p')
    if ca[0] == 'n' and cb[0] == 'n':
        if ca[2] == 'd' or cb[2] == 'd':
            d = float(ca[1]) - float(cb[1])
            if (ca[2] == 'b' and cb[2] == 'd') or (ca[2] == 'd' and cb[2] == 'b'):
                d = float(int32_of(d))
        else:
            d = float(ca[1] - cb[1])
        r = by_diff(code, d)
    elif ca[0] == 'p' and cb[0] == 'p':
        r = by_diff(code, 0.0 if ca[1] == cb[1] else (-1.0 if ca[1] < cb[1] else 1.0))
    elif ca[0] == 's' and cb[0] == 's':
        x, y = ca[1].encode(), cb[1].encode()
        r = by_diff(code, 0.0 if x == y else (-1.0 if x < y else 1.0))
    elif (ca[2] == 'b' and cb[0] == 's') or (ca[0] == 's' and cb[2] == 'b'):
        if ca[2] == 'b':
            r = by_diff(code, float(ca[1] - 1))
        else:
            r = by_diff(code, float(1 - cb[1]))
    elif ca[0] == 'u' and cb[0] == 'u':
        r = by_diff(code, 0.0)
    else:
        r = code == 4
    return ('b', 'bool ' + (1.0 if r else 0.0).hex())


# ---- conversion -----------------------------------------------------------------

def c_atof(text):
    import re
    m = re.match(r'\s*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)', text)
    return float(m.group(1)) if m else 0.0


def c_atoi(text):
    import re
    m = re.match(r'\s*([+-]?\d+)', text)
    return wrap32(int(m.group(1))) if m else 0


def fmt_g(x):
    return '%g' % x


def conv_case(to, o):
    k, v = o
    row = None
    if is_var(o):
        if k == 'varray':
            return ('e', 'error DoConv :1: illegal array use')
        if k == 'vptr':
            return ('e', 'error DoConv :1: illegal pointer use')
        row = ('d', float(v)) if k == 'vbool' else {
            'vreal': ('d', v), 'vint32': ('i', v), 'vint64': ('l', v), 'vstr': ('s', v), 'vundef': ('b', 0)}[k]
    else:
        row = (k, v)
    rk, rv = row
    if to == 's':
        if rk in ('d', 'f'):
            text = fmt_g(rv)
        elif rk in ('i', 'l'):
            text = '%d' % rv
        elif rk == 'b':
            text = 'true' if rv else 'false'
        else:
            text = rv
        return ('s', 'string ' + text)
    if to == 'v':
        if rk == 's':
            return ('v', 'string ' + rv)
        if rk == 'b' and not is_var(o):
            return ('v', 'bool ' + (1.0 if rv else 0.0).hex())
        return ('v', 'real ' + float(rv).hex())
    if to == 'd':
        if rk == 'f':
            val = float(int64_of(rv))
        elif rk == 'b':
            val = 1.0 if rv else 0.0
        elif rk == 's':
            val = c_atof(rv)
        else:
            val = float(rv)
        return ('d', 'real ' + val.hex())
    if to == 'f':
        if rk == 'b':
            val = 1.0 if rv else 0.0
        elif rk == 's':
            val = c_atof(rv)
        else:
            val = float(rv)
        return ('f', 'real ' + to_float32(val).hex())
    if to == 'i':
        if rk in ('d', 'f'):
            val = int32_of(rv)
        elif rk == 'b':
            val = 1 if rv else 0
        elif rk == 's':
            val = c_atoi(rv)
        else:
            val = wrap32(rv)
        return ('i', 'real ' + float(val).hex())
    if to == 'l':
        if rk in ('d', 'f'):
            val = int64_of(rv)
        elif rk == 'b':
            val = 1 if rv else 0
        elif rk == 's':
            val = c_atoi(rv)
        else:
            val = rv
        return ('l', 'real ' + float(val).hex())
    if to == 'b':
        if rk in ('d', 'f'):
            val = rv > 0.5
        elif rk == 's':
            val = rv == 'true'
        else:
            val = rv > 0
        return ('b', 'bool ' + (1.0 if val else 0.0).hex())
    raise ValueError(to)


# ---- unary ---------------------------------------------------------------------

def neg_case(o):
    k, v = o
    if k in ('d',):
        return ('d', 'real ' + (-v).hex())
    if k == 'f':
        return ('f', 'real ' + (-to_float32(v)).hex())
    if k in ('i', 'b'):
        r = wrap32(-v)
        return (k, typed_expect(k, r))
    if k == 'l':
        return ('l', typed_expect('l', wrap64(-v)))
    if k == 's':
        return ('e', 'error DoNeg :: ' + ENGINE)
    if k == 'vreal':
        return ('v', 'real ' + (-v).hex())
    if k == 'vbool':
        return ('v', 'bool ' + (-float(v)).hex())
    if k == 'vint32':
        return ('v', 'int32 %d' % wrap32(-v))
    if k == 'vint64':
        return ('v', 'int64 %d' % wrap64(-v))
    return ('e', 'error DoNeg :1: ' + {'vstr': ENGINE, 'varray': 'illegal array use', 'vptr': 'illegal pointer use',
                                       'vundef': 'undefined value'}[k])


def not_case(o):
    k, v = o
    if k == 'b':
        return ('b', typed_expect('b', 1 if v == 0 else 0))
    if k == 'i':
        return ('i', typed_expect('i', ~v))
    if k == 'l':
        return ('l', typed_expect('l', ~v))
    if k == 'f':
        return ('f', 'real ' + to_float32(float(~int32_of(to_float32(v)))).hex())
    if k == 'd':
        return ('d', 'real ' + float(~int64_of(v)).hex())
    if k == 's':
        return ('e', 'error DoNot :: ' + ENGINE)
    if k == 'vreal':
        return ('v', 'real ' + float(~int64_of(v)).hex())
    if k == 'vbool':
        return ('v', 'bool ' + float(~int64_of(float(v))).hex())
    if k == 'vint32':
        return ('v', 'int32 %d' % (~v))
    if k == 'vint64':
        return ('v', 'int64 %d' % (~v))
    if k == 'vstr':
        return ('e', 'error DoNot :: ' + ENGINE)
    if k == 'varray':
        return ('e', 'error DoNot :: illegal array use')
    return ('e', 'error DoNot :: Malformed variable')


# ---- the table ---------------------------------------------------------------

TYPED = [('d', 0.0), ('d', 7.9), ('d', -7.5), ('d', 2.0), ('d', 1e-11), ('d', 0.5), ('d', 1e20), ('d', 0.1),
         ('i', 0), ('i', 7), ('i', -7), ('i', 2), ('i', -1), ('i', I32_MIN), ('i', I32_MAX),
         ('l', 0), ('l', 5), ('l', -3), ('l', -1), ('l', I64_MIN), ('l', I64_MAX), ('l', 1 << 40),
         ('b', 0), ('b', 1), ('f', 2.75), ('f', -0.5), ('s', 'ab'), ('s', 'cd'), ('s', '')]
VALUES = [('vreal', 2.5), ('vreal', -4.0), ('vreal', 0.0), ('vreal', 0.2), ('vbool', 1), ('vbool', 0),
          ('vint32', 9), ('vint32', I32_MIN), ('vint64', -5), ('vint64', 1 << 40), ('vstr', 'xy'),
          ('vundef', None), ('varray', None), ('vptr', None)]
ALL = TYPED + VALUES


def main():
    rnd = random.Random(20261217)
    lines = []
    ops = ['add', 'sub', 'mul', 'div', 'rem', 'mod', 'and', 'or', 'xor', 'shl', 'shr']
    pairs = [(a, b) for a in ALL for b in ALL]
    for op in ops:
        chosen = rnd.sample(pairs, 380)
        # the pairs the rules single out, always present
        must = [(('i', I32_MIN), ('i', -1)), (('l', I64_MIN), ('l', -1)), (('d', 7.9), ('d', 2.0)),
                (('i', 7), ('i', 2)), (('i', -7), ('i', 2)), (('s', 'ab'), ('s', 'cd')), (('i', 3), ('s', 'ab')),
                (('s', 'ab'), ('i', 3)), (('vreal', 2.5), ('i', 1)), (('vint32', 9), ('vreal', 2.5)),
                (('vbool', 1), ('vreal', 2.5)), (('i', 1), ('i', 0)), (('d', 5.0), ('d', 0.5)),
                (('d', 1.0), ('d', 1e-11)), (('d', 5.5), ('i', 2)), (('i', I32_MIN), ('d', -1.0))]
        for a, b in must + chosen:
            for low16 in ([0, 0x8000] if op == 'shr' else [0]):
                ret, exp = arith_case(op, low16, a, b)
                lines.append('\t'.join([op, str(low16), operand_text(a), operand_text(b), ret, exp]))
    set_pairs = rnd.sample(pairs, 500) + [(('d', 0.1), ('d', 0.1)), (('vreal', 0.2), ('d', 0.1)),
                                         (('varray', None), ('varray', None)), (('vptr', None), ('vptr', None)),
                                         (('vstr', 'xy'), ('i', 7)), (('b', 1), ('s', 'ab')),
                                         (('d', 0.5), ('b', 1)), (('i', I32_MIN), ('i', 1)),
                                         (('l', I64_MIN), ('l', I64_MAX)), (('vundef', None), ('vundef', None))]
    for a, b in set_pairs:
        ca, cb = set_class(a), set_class(b)
        identity = ca[0] == 'p' and cb[0] == 'p' and not (a[0] == 'vptr' and b[0] == 'vptr')
        # Distinct objects are only equal or not; their order is that of their addresses.
        for code in ((3, 4) if identity else range(1, 7)):
            ret, exp = set_case(code, a, b)
            lines.append('\t'.join(['set', str(code << 8), operand_text(a), operand_text(b), ret, exp]))
    for to in ['d', 'f', 'i', 'l', 'b', 'v', 's']:
        extra = [('s', '3.5'), ('s', '12x'), ('s', 'true'), ('s', ' -42'), ('vstr', '7.25'), ('d', 0.51),
                 ('d', 2147483648.0), ('f', 2.75)]
        for o in ALL + extra:
            if is_var(o) and to == 'v':
                continue
            ret, exp = conv_case(to, o)
            lines.append('\t'.join(['conv', '0', to, operand_text(o), ret, exp]))
    for o in ALL:
        ret, exp = neg_case(o)
        lines.append('\t'.join(['neg', '0', '-', operand_text(o), ret, exp]))
        ret, exp = not_case(o)
        lines.append('\t'.join(['not', '0', '-', operand_text(o), ret, exp]))
    with open('arith_cases.txt', 'w') as f:
        f.write('\n'.join(lines) + '\n')
    print(len(lines), 'cases')


if __name__ == '__main__':
    main()
