// String, Number and Math methods called through function values: string
// primitives and numbers as this become their wrapper objects.
var print = function (s) { console.log(s); };
var s = "Hello, World";
print("charAt " + s.charAt(4) + " charCodeAt " + s.charCodeAt(7));
print("indexOf " + s.indexOf("o") + " lastIndexOf " + s.lastIndexOf("o") + " missing " + s.indexOf("z"));
print("slice " + s.slice(-5) + " substring " + s.substring(7, 9));
print("upper " + s.toUpperCase() + " lower " + s.toLowerCase());
print("split " + "a,b,,c".split(",").length + " " + "a,b,,c".split(",", 2));
print("replace " + s.replace("World", "$& and $$"));
print("trim [" + "  padded \t".trim() + "]");
print("concat " + "ab".concat("cd", 5));
print("fromCharCode " + String.fromCharCode(72, 105, 33));
print("length " + s.length);
var total = 0;
for (var i = 0; i < s.length; i++) total = total + s.charCodeAt(i);
print("codes " + total);
print("toFixed " + (3.14159).toFixed(2) + " radix " + (255).toString(16) + " " + (255).toString(2));
print("Number " + Number("42") + " " + Number("0x1F") + " " + (Number("x") + 1));
print("parseInt " + parseInt("42px") + " " + parseInt("ff", 16) + " parseFloat " + parseFloat("2.5e3x"));
print("Math " + Math.max(3, 7, 5) + " " + Math.min(3, 7, 5) + " " + Math.floor(-2.5) + " " + Math.abs(-4));
print("pow " + Math.pow(2, 10) + " sqrt " + Math.sqrt(144) + " PI " + Math.PI);
