; A state machine (states.js).
.unit main
    call.i @@NewObject@@ 0
    pop.v.v local.$next
    str "walk"
    str "idle"
    push.v local.$next
    pop.v.v element.0
    str "run"
    str "walk"
    push.v local.$next
    pop.v.v element.0
    str "jump"
    str "run"
    push.v local.$next
    pop.v.v element.0
    str "idle"
    str "jump"
    push.v local.$next
    pop.v.v element.0
    call.i @@NewObject@@ 0
    pop.v.v local.$score
    num 1
    str "idle"
    push.v local.$score
    pop.v.v element.0
    num 2
    str "walk"
    push.v local.$score
    pop.v.v element.0
    num 3
    str "run"
    push.v local.$score
    pop.v.v element.0
    num 5
    str "jump"
    push.v local.$score
    pop.v.v element.0
    call.i @@NewArray@@ 0
    pop.v.v local.$states
    num 0
    pop.v.v local.$i
fill:
    str "idle"
    push.v local.$states
    method push 1
    popz.v
    push.v local.$i
    num 1
    add.v.v 256
    pop.v.v local.$i
    push.v local.$i
    num 100
    set.v.v olt
    bt fill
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
each:
    ; s = states[i]
    push.v local.$i
    push.v local.$states
    push.v element.0
    pop.v.v local.$s
    ; sum = sum + score[s]
    push.v local.$sum
    push.v local.$s
    push.v local.$score
    push.v element.0
    add.v.v 256
    pop.v.v local.$sum
    ; if ((t + i) % 3 == 0) states[i] = next[s]
    push.v local.$t
    push.v local.$i
    add.v.v 256
    num 3
    mod.v.v 256
    num 0
    set.v.v seq
    bf stay
    push.v local.$s
    push.v local.$next
    push.v element.0
    push.v local.$i
    push.v local.$states
    pop.v.v element.0
stay:
    push.v local.$i
    num 1
    add.v.v 256
    pop.v.v local.$i
    push.v local.$i
    num 100
    set.v.v olt
    bt each
    push.v local.$t
    num 1
    add.v.v 256
    pop.v.v local.$t
    b tick
done:
    str "states "
    push.v local.$sum
    add.v.v 256
    str " "
    add.v.v 256
    num 0
    push.v local.$states
    push.v element.0
    add.v.v 256
    str " "
    add.v.v 256
    num 99
    push.v local.$states
    push.v element.0
    add.v.v 256
    print
    call.i game_end 0
    popz.v
    exit.i
