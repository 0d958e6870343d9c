# The two commands of the README. Both install what is missing first.
#   make run   builds the optimised runner and starts Fennick (ARGS="..." passes options)
#   make test  builds the checked configuration and runs every test
#   make fuzz  runs every fuzz target under libFuzzer (FUZZ_SECONDS each, default 30;
#              FUZZ_JOBS at a time, default all at once)
.PHONY: run test setup build-release build-checked bench fuzz clean

setup:
	@bash scripts/setup.sh

build-release: setup
	cmake --preset release >/dev/null
	cmake --build --preset release

build-checked: setup
	cmake --preset checked >/dev/null
	cmake --build --preset checked

run: build-release
	./build/release/game/fennick $(ARGS)

test: build-checked
	ctest --preset checked

bench: build-release
	@for b in build/release/bench/bench_*; do echo "== $$b"; $$b; done

fuzz: setup
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	@bash scripts/fuzz_all.sh $(or $(FUZZ_SECONDS),30) $(or $(FUZZ_JOBS),0)

clean:
	rm -rf build
