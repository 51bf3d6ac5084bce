SELECT 'a & b #2025/01/01# TOP 1 :x True @@IDENTITY', [a & b: True], "dq", `bt` FROM t -- :c & d
 WHERE z = :Z /* c */