#pragma once
// A report's pictures drawn no wider than the page has room for beside them: a long formula's
// typeset picture wider than the view would widen its table past the page (a scroll bar to the
// side, and the labels beside it squeezed into letters). Each picture keeps its own size where
// it fits and is scaled down, keeping its proportions, where it does not; the view refits them
// whenever its width changes.

class QTextEdit;

// Fits the view's pictures now and on every later change of the view's width, until called
// with `keep` false (a page whose pictures keep their own sizes). Safe to call again after new
// content: the view is watched once.
void keepImagesWithinPage(QTextEdit& view, bool keep = true);
