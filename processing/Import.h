#pragma once
// Helpers of the road and routing-data import shared by its source files.

// Forgets the road ids seen by earlier imports and the duplicate flag (for
// tests; a run imports into one network and never calls it).
void resetImportState();
