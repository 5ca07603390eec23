.PHONY: test tsan demo deps

JOBS := $(shell nproc)

deps:
	scripts/install-deps

test: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNHOLD_SANITIZE=ON -DTARNHOLD_WERROR=ON
	cmake --build build/test
	ctest --test-dir build/test --output-on-failure -j"$(JOBS)"

# The thread tree: the subsystems that run worker threads, under
# ThreadSanitizer; any report fails the test it comes from.
tsan: deps
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNHOLD_TSAN=ON
	cmake --build build/tsan
	ctest --test-dir build/tsan --output-on-failure -j"$(JOBS)" -L '^(storage|libfiles|engine)$$'

demo: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNHOLD_TESTS=OFF -DTARNHOLD_BENCH=ON
	cmake --build build/release
	TARNHOLD_ROOT="$(CURDIR)/build/release/demo" scripts/demo build/release
