; Particles (particles.js).
.unit main
    num 0.25
    pop.v.v local.$gravity
    num 100
    pop.v.v local.$floor
    fn spawn
    pop.v.v local.$spawn
    fn move
    pop.v.v local.$step
    call.i @@NewArray@@ 0
    pop.v.v local.$ps
    num 0
    pop.v.v local.$i
fill:
    ; ps.push(spawn(i, (i % 7) - 3, 20 + i % 40))
    num 20
    push.v local.$i
    num 40
    mod.v.v 256
    add.v.v 256
    push.v local.$i
    num 7
    mod.v.v 256
    num 3
    sub.v.v 256
    push.v local.$i
    gscope
    push.v local.$spawn
    call.v 3
    push.v local.$ps
    method push 1
    popz.v
    push.v local.$i
    num 1
    add.v.v 256
    pop.v.v local.$i
    push.v local.$i
    num 200
    set.v.v olt
    bt fill
    num 0
    pop.v.v local.$born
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
    ; p = ps[i]; step(p)
    push.v local.$i
    push.v local.$ps
    push.v element.0
    pop.v.v local.$p
    push.v local.$p
    gscope
    push.v local.$step
    call.v 1
    popz.v
    ; if (p.life < 0) { ps[i] = spawn(...); born = born + 1 }
    push.v local.$p
    push.v member.@life
    num 0
    set.v.v olt
    bf alive
    ; ps[i] = spawn(i, (t % 7) - 3, 30)
    num 30
    push.v local.$t
    num 7
    mod.v.v 256
    num 3
    sub.v.v 256
    push.v local.$i
    gscope
    push.v local.$spawn
    call.v 3
    push.v local.$i
    push.v local.$ps
    pop.v.v element.0
    push.v local.$born
    num 1
    add.v.v 256
    pop.v.v local.$born
alive:
    push.v local.$i
    num 1
    add.v.v 256
    pop.v.v local.$i
    push.v local.$i
    num 200
    set.v.v olt
    bt each
    ; sum = sum + ps[t % 200].y
    push.v local.$sum
    push.v local.$t
    num 200
    mod.v.v 256
    push.v local.$ps
    push.v element.0
    push.v member.@y
    add.v.v 256
    pop.v.v local.$sum
    push.v local.$t
    num 1
    add.v.v 256
    pop.v.v local.$t
    b tick
done:
    str "particles "
    push.v local.$born
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$sum
    add.v.v 256
    print
    call.i game_end 0
    popz.v
    exit.i

.unit move
    ; p.vy = p.vy + gravity
    push.v arg.0
    push.v member.@vy
    push.v chain.$gravity
    add.v.v 256
    push.v arg.0
    pop.v.v member.@vy
    ; p.x = p.x + p.vx
    push.v arg.0
    push.v member.@x
    push.v arg.0
    push.v member.@vx
    add.v.v 256
    push.v arg.0
    pop.v.v member.@x
    ; p.y = p.y + p.vy
    push.v arg.0
    push.v member.@y
    push.v arg.0
    push.v member.@vy
    add.v.v 256
    push.v arg.0
    pop.v.v member.@y
    ; if (p.y > floor) { p.y = floor; p.vy = 0 - p.vy * 0.5 }
    push.v arg.0
    push.v member.@y
    push.v chain.$floor
    set.v.v ogt
    bf above
    push.v chain.$floor
    push.v arg.0
    pop.v.v member.@y
    num 0
    push.v arg.0
    push.v member.@vy
    num 0.5
    mul.v.v 256
    sub.v.v 256
    push.v arg.0
    pop.v.v member.@vy
above:
    ; p.life = p.life - 1
    push.v arg.0
    push.v member.@life
    num 1
    sub.v.v 256
    push.v arg.0
    pop.v.v member.@life
    exit.i

.unit spawn
    ; return {x: x, y: 0, vx: vx, vy: 0, life: life}
    call.i @@NewObject@@ 0
    pop.v.v local.$o
    push.v arg.0
    push.v local.$o
    pop.v.v member.@x
    num 0
    push.v local.$o
    pop.v.v member.@y
    push.v arg.1
    push.v local.$o
    pop.v.v member.@vx
    num 0
    push.v local.$o
    pop.v.v member.@vy
    push.v arg.2
    push.v local.$o
    pop.v.v member.@life
    push.v local.$o
    ret.v
