// The meridox-check program itself: its options, its exit statuses, and that
// it changes nothing.
