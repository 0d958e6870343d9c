// callv with this: one function shared as a method of two objects reads
// the this it is called with; a method that returns this chains.
var print = function (s) { console.log(s); };
function describe(greeting) { return greeting + ", " + this.name; }
function add(k) { this.n = this.n + k; return this; }
var cat = {};
cat.name = "cat";
cat.describe = describe;
var dog = {};
dog.name = "dog";
dog.describe = describe;
print(cat.describe("hi"));
print(dog.describe("hello"));
var counter = {};
counter.n = 0;
counter.add = add;
counter.add(2).add(3).add(-10);
print("n " + counter.n);
