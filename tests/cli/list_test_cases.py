#!/usr/bin/env python3
"""Prints the name of every TestCase class of a unittest script that holds
at least one test, one name a line, sorted by name.

Usage: list_test_cases.py SCRIPT

The script is imported, not run, with placeholders for the environment
variables it reads at import, so that the build can register its groups
before anything is built.
"""
import importlib.util
import os
import sys
import unittest

for variable in ("PROFILECTL", "PROFILE_HANDLER_SOURCE_DIR"):
    os.environ.setdefault(variable, "unset-while-listing")
location = importlib.util.spec_from_file_location("listed_tests", sys.argv[1])
module = importlib.util.module_from_spec(location)
location.loader.exec_module(module)
for suite in unittest.defaultTestLoader.loadTestsFromModule(module):
    cases = list(suite)
    if cases:
        print(type(cases[0]).__name__)
