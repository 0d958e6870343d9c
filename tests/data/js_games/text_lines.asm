; Text lines (text_lines.js).
.unit main
    num 0
    pop.v.v local.$sum
    str ""
    pop.v.v local.$code
    num 0
    pop.v.v local.$r
row:
    push.v local.$r
    num SIZE
    set.v.v olt
    bf done
    ; parts = []; parts.push(r * 20 + i) for i < 20
    call.i @@NewArray@@ 0
    pop.v.v local.$parts
    num 0
    pop.v.v local.$i
fill:
    push.v local.$r
    num 20
    mul.v.v 256
    push.v local.$i
    add.v.v 256
    push.v local.$parts
    method push 1
    popz.v
    push.v local.$i
    num 1
    add.v.v 256
    pop.v.v local.$i
    push.v local.$i
    num 20
    set.v.v olt
    bt fill
    ; line = parts.join(","); back = line.split(",")
    str ","
    push.v local.$parts
    method join 1
    pop.v.v local.$line
    str ","
    push.v local.$line
    method split 1
    pop.v.v local.$back
    num 0
    pop.v.v local.$i
read:
    push.v local.$i
    push.v local.$back
    push.v member.@length
    set.v.v olt
    bf readdone
    push.v local.$i
    push.v local.$back
    push.v element.0
    pop.v.v local.$s
    push.v local.$sum
    push.v local.$s
    push.v member.@length
    num 1
    sub.v.v 256
    push.v local.$s
    method charCodeAt 1
    add.v.v 256
    pop.v.v local.$sum
    push.v local.$i
    num 1
    add.v.v 256
    pop.v.v local.$i
    b read
readdone:
    str ""
    pop.v.v local.$code
    num 0
    pop.v.v local.$i
cipher:
    ; code = code + String.fromCharCode(65 + (line.charCodeAt(i) + r) % 26)
    push.v local.$code
    num 65
    push.v local.$i
    push.v local.$line
    method charCodeAt 1
    push.v local.$r
    add.v.v 256
    num 26
    mod.v.v 256
    add.v.v 256
    global String
    method fromCharCode 1
    add.v.v 256
    pop.v.v local.$code
    push.v local.$i
    num 1
    add.v.v 256
    pop.v.v local.$i
    push.v local.$i
    num 8
    set.v.v olt
    bt cipher
    ; sum = sum + code.charCodeAt(r % 8)
    push.v local.$sum
    push.v local.$r
    num 8
    mod.v.v 256
    push.v local.$code
    method charCodeAt 1
    add.v.v 256
    pop.v.v local.$sum
    push.v local.$r
    num 1
    add.v.v 256
    pop.v.v local.$r
    b row
done:
    str "text_lines "
    push.v local.$sum
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$code
    add.v.v 256
    print
    call.i game_end 0
    popz.v
    exit.i
