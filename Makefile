PYTHON ?= python3
DEV_BUILD ?= build/dev

.PHONY: bootstrap example test dev dev-test bench

# Installs dependencies, builds and installs orvalis.
bootstrap:
	scripts/bootstrap

# Runs an example model end to end.
example: bootstrap
	$(PYTHON) examples/example.py

# Runs the test suite against the installed package.
test: bootstrap
	cd tests && $(PYTHON) -m pytest -q

# Development build in $(DEV_BUILD), used through PYTHONPATH without installing.
dev:
	cmake -S . -B $(DEV_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(DEV_BUILD)

dev-test: dev
	cd tests && PYTHONPATH=$(abspath $(DEV_BUILD)):$(abspath python) $(PYTHON) -m pytest -q $(PYTEST_ARGS)

bench: dev
	PYTHONPATH=$(abspath $(DEV_BUILD)):$(abspath python) $(PYTHON) bench/model_building.py $(BENCH_ARGS)
