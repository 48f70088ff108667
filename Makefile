PYTHON ?= python3
DEV_BUILD ?= build/dev
export PYTHON

# The interpreter everything runs with: the active virtual or conda environment's, else that
# of the project's own .venv (scripts/python_environment.py decides, scripts/bootstrap sets up).
ENV_PYTHON := $(shell $(PYTHON) scripts/python_environment.py)

.PHONY: bootstrap environment example test dev dev-test bench

# Installs dependencies, builds and installs orvalis.
bootstrap:
	scripts/bootstrap

# Says what to run when no environment has been set up yet.
environment:
	@$(PYTHON) scripts/python_environment.py --check >/dev/null

# Runs an example model end to end.
example: bootstrap
	$(ENV_PYTHON) examples/example.py

# Runs the test suite against the installed package.
test: bootstrap
	cd tests && $(ENV_PYTHON) -m pytest -q

# Development build in $(DEV_BUILD), used through PYTHONPATH without installing.
dev: environment
	cmake -S . -B $(DEV_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$(ENV_PYTHON) >/dev/null
	cmake --build $(DEV_BUILD)

dev-test: dev
	cd tests && PYTHONPATH=$(abspath $(DEV_BUILD)):$(abspath python) $(ENV_PYTHON) -m pytest -q $(PYTEST_ARGS)

bench: dev
	PYTHONPATH=$(abspath $(DEV_BUILD)):$(abspath python) $(ENV_PYTHON) bench/model_building.py $(BENCH_ARGS)
