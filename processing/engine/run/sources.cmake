# The processing run: the group session of one execution of the engine.
