-- Zorvik team store, version 6: the marketing statistics read a table of counts.
--
-- marketing_day_counts holds, for every day (UTC+8, by the server's changed_at), author and
-- status, how many versions marketing_versions holds: the statistics of a range are then a
-- few thousand rows whatever the number of versions. Every statement that writes versions
-- (save_marketing_version, and an administrator's INSERT, COPY, UPDATE, DELETE or TRUNCATE)
-- brings the counts along in its own transaction, through statement triggers that run with
-- their owner's rights; members read the table and cannot write it. The counts are filled
-- from the versions already stored.

-- The day number (days since 1970-01-01) of a time in UTC+8, as the program numbers days.
CREATE FUNCTION marketing_day(p_at timestamptz) RETURNS integer
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
RETURN floor((extract(epoch FROM p_at) + 28800) / 86400)::integer;

CREATE TABLE marketing_day_counts (
    day      integer NOT NULL,
    author   text    NOT NULL,
    status   integer NOT NULL,
    versions bigint  NOT NULL CHECK (versions > 0),
    PRIMARY KEY (day, author, status)
);

INSERT INTO marketing_day_counts (day, author, status, versions)
SELECT marketing_day(changed_at), author, status, count(*)
FROM marketing_versions GROUP BY 1, 2, 3;

-- Adds the statement's new versions and takes away its old ones. Keys are taken in order,
-- so two statements that touch the same counts lock them in the same order.
CREATE FUNCTION count_marketing_versions() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER AS $$
BEGIN
    IF TG_OP = 'TRUNCATE' THEN
        TRUNCATE marketing_day_counts;
        RETURN NULL;
    END IF;
    IF TG_OP IN ('INSERT', 'UPDATE') THEN
        INSERT INTO marketing_day_counts AS c (day, author, status, versions)
        SELECT marketing_day(changed_at), author, status, count(*)
          FROM new_versions GROUP BY 1, 2, 3 ORDER BY 1, 2, 3
        ON CONFLICT (day, author, status) DO UPDATE SET versions = c.versions + EXCLUDED.versions;
    END IF;
    IF TG_OP IN ('UPDATE', 'DELETE') THEN
        -- Every old version was counted, so no count falls below zero: a count that falls
        -- to zero goes, the others are lowered.
        DELETE FROM marketing_day_counts AS c
         USING (SELECT marketing_day(changed_at) AS day, author, status, count(*) AS n
                  FROM old_versions GROUP BY 1, 2, 3) AS o
         WHERE c.day = o.day AND c.author = o.author AND c.status = o.status
           AND c.versions <= o.n;
        UPDATE marketing_day_counts AS c SET versions = c.versions - o.n
          FROM (SELECT marketing_day(changed_at) AS day, author, status, count(*) AS n
                  FROM old_versions GROUP BY 1, 2, 3) AS o
         WHERE c.day = o.day AND c.author = o.author AND c.status = o.status;
    END IF;
    RETURN NULL;
END $$;

CREATE TRIGGER marketing_versions_counted_insert AFTER INSERT ON marketing_versions
    REFERENCING NEW TABLE AS new_versions
    FOR EACH STATEMENT EXECUTE FUNCTION count_marketing_versions();
CREATE TRIGGER marketing_versions_counted_update AFTER UPDATE ON marketing_versions
    REFERENCING OLD TABLE AS old_versions NEW TABLE AS new_versions
    FOR EACH STATEMENT EXECUTE FUNCTION count_marketing_versions();
CREATE TRIGGER marketing_versions_counted_delete AFTER DELETE ON marketing_versions
    REFERENCING OLD TABLE AS old_versions
    FOR EACH STATEMENT EXECUTE FUNCTION count_marketing_versions();
CREATE TRIGGER marketing_versions_counted_truncate AFTER TRUNCATE ON marketing_versions
    FOR EACH STATEMENT EXECUTE FUNCTION count_marketing_versions();

DO $$
BEGIN
    EXECUTE format('ALTER FUNCTION count_marketing_versions() SET search_path = %I, pg_temp',
                   current_schema());
END $$;

-- Reading for the group, writing through the triggers only.
REVOKE ALL ON marketing_day_counts FROM PUBLIC, zorvik_team;
GRANT SELECT ON marketing_day_counts TO zorvik_team;
REVOKE ALL ON FUNCTION marketing_day(timestamptz), count_marketing_versions() FROM PUBLIC;
