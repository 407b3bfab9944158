# Set-up and everyday commands; everything goes through CMake in build/.
# The build first checks that the Debian packages it needs are installed
# (scripts/setup-deps.sh: installs them as root, else says how).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all build test demo bench install clean

all: build

build:
	bash scripts/setup-deps.sh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	bash examples/demo.sh $(BUILD)
	bash examples/csv-demo.sh $(BUILD)

# zab4, zab2, zabplot and zabcsv into $(PREFIX)/bin.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD)
