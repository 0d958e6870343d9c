; Array queues (queues.js).
.unit main
    call.i @@NewArray@@ 0
    pop.v.v local.$queue
    call.i @@NewArray@@ 0
    pop.v.v local.$undo
    num 0
    pop.v.v local.$sum
    num 0
    pop.v.v local.$t
tick:
    push.v local.$t
    num SIZE
    set.v.v olt
    bf done
    num 0
    pop.v.v local.$i
produce:
    ; queue.push(t * 8 + i) for i < 8
    push.v local.$t
    num 8
    mul.v.v 256
    push.v local.$i
    add.v.v 256
    push.v local.$queue
    method push 1
    popz.v
    push.v local.$i
    num 1
    add.v.v 256
    pop.v.v local.$i
    push.v local.$i
    num 8
    set.v.v olt
    bt produce
consume:
    ; while (queue.length > 4) { m = queue.shift(); sum = sum + m % 7; undo.push(m); }
    push.v local.$queue
    push.v member.@length
    num 4
    set.v.v ogt
    bf cut
    push.v local.$queue
    method shift 0
    pop.v.v local.$m
    push.v local.$sum
    push.v local.$m
    num 7
    mod.v.v 256
    add.v.v 256
    pop.v.v local.$sum
    push.v local.$m
    push.v local.$undo
    method push 1
    popz.v
    b consume
cut:
    ; while (undo.length > 16) sum = sum + undo.pop() % 3
    push.v local.$undo
    push.v member.@length
    num 16
    set.v.v ogt
    bf next
    push.v local.$sum
    push.v local.$undo
    method pop 0
    num 3
    mod.v.v 256
    add.v.v 256
    pop.v.v local.$sum
    b cut
next:
    push.v local.$t
    num 1
    add.v.v 256
    pop.v.v local.$t
    b tick
done:
    str "queues "
    push.v local.$sum
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$queue
    push.v member.@length
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$undo
    push.v member.@length
    add.v.v 256
    print
    call.i game_end 0
    popz.v
    exit.i
