; Date, JSON and a caught RangeError (dates_json.js).
.unit main
    ; t = Date.UTC(2020, 1, 29, 13, 45, 30, 250)
    num 250
    num 30
    num 45
    num 13
    num 29
    num 1
    num 2020
    global Date
    method UTC 7
    pop.v.v local.$t
    str "UTC "
    push.v local.$t
    add.v.v 256
    print
    ; new Date(t).toISOString()
    str "ISO "
    push.v local.$t
    global Date
    call.i @@new@@ 2
    method toISOString 0
    add.v.v 256
    print
    str "epoch "
    num 0
    global Date
    call.i @@new@@ 2
    method toISOString 0
    add.v.v 256
    print
    str "before "
    num -1
    global Date
    call.i @@new@@ 2
    method toISOString 0
    add.v.v 256
    print
    str "year 0 "
    num 1
    num 0
    num 0
    global Date
    method UTC 3
    global Date
    call.i @@new@@ 2
    method toISOString 0
    add.v.v 256
    print
    str "parse "
    str "2001-02-03T04:05:06.007Z"
    global Date
    method parse 1
    add.v.v 256
    print
    ; o = JSON.parse(...)
    str "{\"name\": \"fox\", \"legs\": 4, \"inner\": {\"deep\": \"yes\"}}"
    global JSON
    method parse 1
    pop.v.v local.$o
    str "parsed "
    push.v local.$o
    push.v member.@name
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$o
    push.v member.@legs
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$o
    push.v member.@inner
    push.v member.@deep
    add.v.v 256
    print
    str "stringify "
    str "text"
    global JSON
    method stringify 1
    add.v.v 256
    print
    ; back = JSON.parse(JSON.stringify(flat))
    call.i @@NewObject@@ 0
    pop.v.v local.$flat
    str "plain"
    push.v local.$flat
    pop.v.v member.@word
    push.v local.$flat
    global JSON
    method stringify 1
    global JSON
    method parse 1
    pop.v.v local.$back
    str "round trip "
    push.v local.$back
    push.v member.@word
    add.v.v 256
    print
    ; new Date(9e15).toISOString() throws RangeError
    push.i -1
    conv.i.v
    push.i @catch
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    num 9e15
    global Date
    call.i @@new@@ 2
    method toISOString 0
    popz.v
    str "not reached"
    print
    call.i @@try_unhook@@ 0
    popz.v
    b end
catch:
    pop.v.v local.$e
    call.i @@try_unhook@@ 0
    popz.v
    call.i @@finish_catch@@ 0
    popz.v
    push.v local.$e
    push.v member.@name
    str ": "
    add.v.v 256
    push.v local.$e
    push.v member.@message
    add.v.v 256
    str " "
    add.v.v 256
    push.v local.$e
    global RangeError
    call.i @@instanceof@@ 2
    add.v.v 256
    print
end:
    exit.i
