// The shared library is made of the subsystem archives linked whole; this unit only
// gives the target a source of its own.
