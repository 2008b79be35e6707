# Host build settings of the test variant (scripts/build-variant): loopback fakes only.
# Updates: the fake update server of e2e/update.test.mjs, and the test-only key in e2e/fixtures.
set(NOLT_UPDATE_ENDPOINT "http://127.0.0.1:18400/prod/latest.json" CACHE STRING "")
set(NOLT_UPDATE_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMUY3QThCNzlENTJEODBBRApSV1N0Z0MzVmVZdDZIdzJpbHp0QUdIdStVMmpIQkpRbFlKNWxOdUZSOG4venIyUFJrR1pzU3ZsNwo=" CACHE STRING "")
