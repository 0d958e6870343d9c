; Member access and the operators over mixed kinds (operators.js).
.unit main
    call.i @@NewObject@@ 0
    pop.v.v local.$o
    num 6
    push.v local.$o
    pop.v.v member.@n
    str "4"
    push.v local.$o
    pop.v.v member.@s
    push.b true
    conv.b.v
    push.v local.$o
    pop.v.v member.@b
    ; the arithmetic operators over n and s
    str "n+s "
    push.v local.$o
    push.v member.@n
    push.v local.$o
    push.v member.@s
    add.v.v 256
    add.v.v 256
    print
    str "n-s "
    push.v local.$o
    push.v member.@n
    push.v local.$o
    push.v member.@s
    sub.v.v 256
    add.v.v 256
    print
    str "n*s "
    push.v local.$o
    push.v member.@n
    push.v local.$o
    push.v member.@s
    mul.v.v 256
    add.v.v 256
    print
    str "n/s "
    push.v local.$o
    push.v member.@n
    push.v local.$o
    push.v member.@s
    div.v.v 256
    add.v.v 256
    print
    str "n%s "
    push.v local.$o
    push.v member.@n
    push.v local.$o
    push.v member.@s
    mod.v.v 256
    add.v.v 256
    print
    str "b+n "
    push.v local.$o
    push.v member.@b
    push.v local.$o
    push.v member.@n
    add.v.v 256
    add.v.v 256
    print
    ; a missing member reads undefined
    str "missing "
    push.v local.$o
    push.v member.@missing
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$o
    push.v member.@missing
    num 1
    add.v.v 256
    add.v.v 256
    print
    ; comparisons
    str "s<n "
    push.v local.$o
    push.v member.@s
    push.v local.$o
    push.v member.@n
    set.v.v olt
    conv.b.v
    add.v.v 256
    str " strings "
    add.v.v 256
    str "10"
    str "9"
    set.v.v olt
    conv.b.v
    add.v.v 256
    print
    str "s==4 "
    push.v local.$o
    push.v member.@s
    num 4
    set.v.v oeq
    conv.b.v
    add.v.v 256
    str " s===4 "
    add.v.v 256
    push.v local.$o
    push.v member.@s
    num 4
    set.v.v seq
    conv.b.v
    add.v.v 256
    print
    ; bits: n & 3, n | 9, n ^ 5, n << 4, -n >> 1, -n >>> 28
    str "bits "
    push.v local.$o
    push.v member.@n
    num 3
    and.v.v 256
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$o
    push.v member.@n
    num 9
    or.v.v 256
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$o
    push.v member.@n
    num 5
    xor.v.v 256
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$o
    push.v member.@n
    num 4
    shl.v.v 256
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$o
    push.v member.@n
    neg.v.v 256
    num 1
    shr.v.v 256
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$o
    push.v member.@n
    neg.v.v 256
    num 28
    shr.v.v 33024
    add.v.v 256
    print
    ; typeof
    str "typeof "
    push.v local.$o
    push.v member.@s
    call.i @@typeof@@ 1
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$o
    push.v member.@n
    call.i @@typeof@@ 1
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$o
    push.v member.@missing
    call.i @@typeof@@ 1
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$o
    call.i @@typeof@@ 1
    add.v.v 256
    print
    ; unary minus and logical not of a numeric string
    str "neg "
    push.v local.$o
    push.v member.@s
    neg.v.v 256
    add.v.v 256
    str " not "
    add.v.v 256
    push.v local.$o
    push.v member.@s
    not.v.v 256
    conv.b.v
    add.v.v 256
    print
    ; v.valueOf = forty
    call.i @@NewObject@@ 0
    pop.v.v local.$v
    fn forty
    push.v local.$v
    pop.v.v member.@valueOf
    str "v+2 "
    push.v local.$v
    num 2
    add.v.v 256
    add.v.v 256
    str " v*2 "
    add.v.v 256
    push.v local.$v
    num 2
    mul.v.v 256
    add.v.v 256
    str " v<41 "
    add.v.v 256
    push.v local.$v
    num 41
    set.v.v olt
    conv.b.v
    add.v.v 256
    print
    ; w.toString = vee
    call.i @@NewObject@@ 0
    pop.v.v local.$w
    fn vee
    push.v local.$w
    pop.v.v member.@toString
    str "w "
    push.v local.$w
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$w
    num 1
    add.v.v 256
    add.v.v 256
    print
    ; o["k" + 1] = "element"
    str "element"
    str "k"
    num 1
    add.v.v 256
    push.v local.$o
    pop.v.v element.0
    str "k1 "
    push.v local.$o
    push.v member.@k1
    add.v.v 256
    str " "
    add.v.v 256
    str "k1"
    push.v local.$o
    push.v element.0
    add.v.v 256
    print
    ; "k1" in o, "k2" in o
    str "in "
    str "k1"
    push.v local.$o
    set.v.v in
    conv.b.v
    add.v.v 256
    str " "
    add.v.v 256
    str "k2"
    push.v local.$o
    set.v.v in
    conv.b.v
    add.v.v 256
    print
    exit.i

.unit forty
    num 40
    ret.v

.unit vee
    str "vee"
    ret.v
