import os
import sys

# The objectives module must import in the pool's worker processes too.
sys.path.insert(0, os.path.dirname(__file__))
