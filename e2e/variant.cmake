# Host build settings of the test variant (scripts/build-variant): loopback fakes only.
