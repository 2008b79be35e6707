// Every UI test runs in one fixed zone so day keys and clock texts are stable.
process.env.TZ = 'Asia/Shanghai';
