; String, Number and Math methods (strings.js).
.unit main
    str "Hello, World"
    pop.v.v local.$s
    ; charAt, charCodeAt
    str "charAt "
    num 4
    push.v local.$s
    method charAt 1
    add.v.v 256
    str " charCodeAt "
    add.v.v 256
    num 7
    push.v local.$s
    method charCodeAt 1
    add.v.v 256
    print
    ; indexOf, lastIndexOf
    str "indexOf "
    str "o"
    push.v local.$s
    method indexOf 1
    add.v.v 256
    str " lastIndexOf "
    add.v.v 256
    str "o"
    push.v local.$s
    method lastIndexOf 1
    add.v.v 256
    str " missing "
    add.v.v 256
    str "z"
    push.v local.$s
    method indexOf 1
    add.v.v 256
    print
    ; slice, substring
    str "slice "
    num -5
    push.v local.$s
    method slice 1
    add.v.v 256
    str " substring "
    add.v.v 256
    num 9
    num 7
    push.v local.$s
    method substring 2
    add.v.v 256
    print
    ; case
    str "upper "
    push.v local.$s
    method toUpperCase 0
    add.v.v 256
    str " lower "
    add.v.v 256
    push.v local.$s
    method toLowerCase 0
    add.v.v 256
    print
    ; split
    str "split "
    str ","
    str "a,b,,c"
    method split 1
    push.v member.@length
    add.v.v 256
    str " "
    add.v.v 256
    num 2
    str ","
    str "a,b,,c"
    method split 2
    add.v.v 256
    print
    ; replace with a template
    str "replace "
    str "$& and $$"
    str "World"
    push.v local.$s
    method replace 2
    add.v.v 256
    print
    ; trim
    str "trim ["
    str "  padded \t"
    method trim 0
    add.v.v 256
    str "]"
    add.v.v 256
    print
    ; concat
    str "concat "
    num 5
    str "cd"
    str "ab"
    method concat 2
    add.v.v 256
    print
    ; String.fromCharCode(72, 105, 33)
    str "fromCharCode "
    num 33
    num 105
    num 72
    global String
    method fromCharCode 3
    add.v.v 256
    print
    str "length "
    push.v local.$s
    push.v member.@length
    add.v.v 256
    print
    ; for (i = 0; i < s.length; i++) total = total + s.charCodeAt(i)
    num 0
    pop.v.v local.$total
    num 0
    pop.v.v local.$i
loop:
    push.v local.$i
    push.v local.$s
    push.v member.@length
    set.v.v olt
    bf done
    push.v local.$total
    push.v local.$i
    push.v local.$s
    method charCodeAt 1
    add.v.v 256
    pop.v.v local.$total
    push.v local.$i
    num 1
    add.v.v 256
    pop.v.v local.$i
    b loop
done:
    str "codes "
    push.v local.$total
    add.v.v 256
    print
    ; toFixed and radix texts
    str "toFixed "
    num 2
    num 3.14159
    method toFixed 1
    add.v.v 256
    str " radix "
    add.v.v 256
    num 16
    num 255
    method toString 1
    add.v.v 256
    str " "
    add.v.v 256
    num 2
    num 255
    method toString 1
    add.v.v 256
    print
    ; Number called as a function
    str "Number "
    str "42"
    gscope
    global Number
    call.v 1
    add.v.v 256
    str " "
    add.v.v 256
    str "0x1F"
    gscope
    global Number
    call.v 1
    add.v.v 256
    str " "
    add.v.v 256
    str "x"
    gscope
    global Number
    call.v 1
    num 1
    add.v.v 256
    add.v.v 256
    print
    ; parseInt, parseFloat
    str "parseInt "
    str "42px"
    gscope
    global parseInt
    call.v 1
    add.v.v 256
    str " "
    add.v.v 256
    num 16
    str "ff"
    gscope
    global parseInt
    call.v 2
    add.v.v 256
    str " parseFloat "
    add.v.v 256
    str "2.5e3x"
    gscope
    global parseFloat
    call.v 1
    add.v.v 256
    print
    ; Math
    str "Math "
    num 5
    num 7
    num 3
    global Math
    method max 3
    add.v.v 256
    str " "
    add.v.v 256
    num 5
    num 7
    num 3
    global Math
    method min 3
    add.v.v 256
    str " "
    add.v.v 256
    num -2.5
    global Math
    method floor 1
    add.v.v 256
    str " "
    add.v.v 256
    num -4
    global Math
    method abs 1
    add.v.v 256
    print
    str "pow "
    num 10
    num 2
    global Math
    method pow 2
    add.v.v 256
    str " sqrt "
    add.v.v 256
    num 144
    global Math
    method sqrt 1
    add.v.v 256
    str " PI "
    add.v.v 256
    global Math
    push.v member.@PI
    add.v.v 256
    print
    exit.i
