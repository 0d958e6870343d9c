; for-in with a shadowing prototype (forin.js).
.unit main
    call.i @@NewObject@@ 0
    pop.v.v local.$proto
    str "proto a"
    push.v local.$proto
    pop.v.v member.@a
    str "proto b"
    push.v local.$proto
    pop.v.v member.@b
    ; o = Object.create(proto); o.a = "own a"; o.c = "own c"
    push.v local.$proto
    global Object
    method create 1
    pop.v.v local.$o
    str "own a"
    push.v local.$o
    pop.v.v member.@a
    str "own c"
    push.v local.$o
    pop.v.v member.@c
    call.i @@NewArray@@ 0
    pop.v.v local.$names
    ; for (k in o) names.push(k + "=" + o[k])
    push.v local.$o
    call.i @@ForInIterator@@ 1
    pop.v.v local.$it
next:
    push.v local.$it
    call.i @@ForInIteratorGetNext@@ 1
    pop.v.v local.$k
    push.v local.$k
    call.i @@typeof@@ 1
    str "undefined"
    set.v.v seq
    bt done
    push.v local.$k
    str "="
    add.v.v 256
    push.v local.$k
    push.v local.$o
    push.v element.0
    add.v.v 256
    push.v local.$names
    method push 1
    popz.v
    b next
done:
    push.v local.$it
    call.i @@ForInIteratorDelete@@ 1
    popz.v
    push.v local.$names
    method sort 0
    popz.v
    str " "
    push.v local.$names
    method join 1
    print
    str "count "
    push.v local.$names
    push.v member.@length
    add.v.v 256
    print
    exit.i
