; Members and methods of string primitives (string_this.js).
.unit main
    str "abc"
    pop.v.v local.$s
    ; String.prototype and Object.prototype, as getPrototypeOf gives them
    str ""
    global String
    call.i @@new@@ 2
    global Object
    method getPrototypeOf 1
    pop.v.v local.$stringProto
    call.i @@NewObject@@ 0
    global Object
    method getPrototypeOf 1
    pop.v.v local.$objectProto
    ; String.prototype.shout = shout
    fn shout
    push.v local.$stringProto
    pop.v.v member.@shout
    str "shout "
    push.v local.$s
    method shout 0
    add.v.v 256
    print
    ; Object.prototype.tag = 7
    num 7
    push.v local.$objectProto
    pop.v.v member.@tag
    str "tag "
    push.v local.$s
    push.v member.@tag
    add.v.v 256
    str " length "
    add.v.v 256
    push.v local.$s
    push.v member.@length
    add.v.v 256
    str " missing "
    add.v.v 256
    push.v local.$s
    push.v member.@nothing
    add.v.v 256
    print
    ; a getter on String.prototype
    call.i @@NewObject@@ 0
    pop.v.v local.$d
    fn first
    push.v local.$d
    pop.v.v member.@get
    push.v local.$d
    str "first"
    push.v local.$stringProto
    global Object
    method defineProperty 3
    popz.v
    str "first "
    push.v local.$s
    push.v member.@first
    add.v.v 256
    print
    ; a replacement function
    str "replace "
    fn caller
    str "b"
    push.v local.$s
    method replace 2
    add.v.v 256
    print
    ; String.prototype.toString = fake
    fn fake
    push.v local.$stringProto
    pop.v.v member.@toString
    str "charAt "
    num 1
    push.v local.$s
    method charAt 1
    add.v.v 256
    str " slice "
    add.v.v 256
    num 1
    push.v local.$s
    method slice 1
    add.v.v 256
    str " upper "
    add.v.v 256
    push.v local.$s
    method toUpperCase 0
    add.v.v 256
    str " codes "
    add.v.v 256
    num 2
    push.v local.$s
    method charCodeAt 1
    add.v.v 256
    print
    exit.i

.unit shout
    ; return typeof this + " " + this.toUpperCase()
    this
    call.i @@typeof@@ 1
    str " "
    add.v.v 256
    this
    method toUpperCase 0
    add.v.v 256
    ret.v

.unit first
    ; return this.charAt(0)
    num 0
    this
    method charAt 1
    ret.v

.unit fake
    str "fake"
    ret.v

.unit caller
    this
    call.i @@typeof@@ 1
    ret.v
