// A font service for the text decider's tests, linked in place of the media framework's. By
// default it answers exactly as the empty service does (no job data, every job issued, nothing
// ever ready); in working mode its jobs are ready as soon as they are issued: a text is as wide
// as its character count times the horizontal size, a line as high as the size, and the glyphs
// are an opaque white box of that size.
#pragma once

namespace fakefont {

void setWorking(bool working);
// The next n jobs are issued, later ones refused; -1 issues every job.
void setIssueBudget(int n);
// Job data allocated and not yet freed.
int liveJobs();

} // namespace fakefont
