; Every operation with every type suffix it takes, for the assemble /
; disassemble round trip. Not meant to run.
.string "hello"
.string "with \"quotes\"\n"
.string "hello"
start:
    push.d    2.5
    push.d    -0
    push.d    1e+300
    push.f    0.25
    push.i    -7
    push.l    -9223372036854775808
    push.b    true
    push.b    false
    push.b    7
    push.s    "hello"
    push.s    #2
    push.s    "with \"quotes\"\n"
    push.ds   #0
    push.e    -3
    push.v    self.100001
    push.v    other.100002[]
    push.v    global.100003!
    push.v    inst:100005.100004
    push.v    stack.100006[]
    push.v    12.100007
    push.v    -6.5
    push.v    noone.100000
    push.v    all.100000
    push.l.v  local.100001
    push.g.v  global.100002
    push.b.v  -5.17
    push.i.e  5
    push.i.e  -32768
    pushv.v
    pushv.v   3
    pop.v.v   self.100001
    pop.i.v   global.100002[]
    pop.v.d   local.100003
    pop.v.i   -7.100003
    pop.v.l   other.100004
    pop.v.b   all.100004
    pop.v.s   stack.100005
    pop.e.v   0x0102
    popv.v.v
    popv.i.v  1
    dup.d     0
    dup.f     1
    dup.i     2
    dup.l     0
    dup.b     0
    dup.v     1
    dup.v     0x8001
    dup.v     0x0111
    dup.s     0
    dup.e     0
loop:
    conv.d.f
    conv.d.i
    conv.d.l
    conv.d.b
    conv.d.v
    conv.d.s
    conv.f.d
    conv.i.d
    conv.l.d
    conv.b.d
    conv.v.d
    conv.s.d
    conv.v.s
    conv.v.b
    conv.i.v  0x0100
    mul.d.d
    mul.i.s
    div.i.i
    div.v.v
    rem.d.i
    rem.l.l
    mod.i.d
    mod.v.i
    add.i.v
    add.s.s
    add.v.v   1
    sub.l.i
    sub.v.v   1
    and.b.b
    and.d.b
    or.i.l
    xor.v.v
    neg.d.d
    neg.v.v   2
    not.b.b
    not.i.i
    shl.i.i
    shr.l.i
    shr.i.i   0x8000
    set.d.d   lt
    set.i.i   le
    set.v.v   eq
    set.s.s   ne
    set.l.l   ge
    set.b.b   gt
    set.v.v   0x0b00
    b         loop
    bt        done
    bf        start
    b         3
    call.i    17 0
    call.i    100001 2
    call.i    500003 1
    call.v    2
    pushenv   body_end
body:
    popz.v
    popenv    body
body_end:
    pushenv   obj body2_end
body2:
    popenv    break
    popenv    body2
body2_end:
    ret.d
    ret.v
    ret.e
    ret.s
    exit.i
    popz.d
    popz.f
    popz.i
    popz.l
    popz.b
    popz.v
    popz.s
    popz.e
    break     -1
    break     0
    break     7
    .word     0xffff0000 0x01000000 0xc0080000 0xb6ffffff
done:
