-- Zorvik team store, version 6: the marketing statistics read a table of counts and a table
-- of each company's newest status.
--
-- marketing_day_counts holds, for every day (UTC+8, by the server's changed_at), author and
-- status, how many versions marketing_versions holds: the statistics of a range are then a
-- few thousand rows whatever the number of versions. marketing_newest holds each company's
-- newest version (newest by changed_at, then id, as every reader orders them) with its status
-- and author: the pie of a category is one look-up per filed company. Every statement that
-- writes versions (save_marketing_version, and an administrator's INSERT, COPY, UPDATE, DELETE
-- or TRUNCATE) brings both along in its own transaction, through statement triggers that run
-- with their owner's rights; members read the tables and cannot write them. Both are filled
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

CREATE TABLE marketing_newest (
    record_no  bigint PRIMARY KEY,
    version_id bigint NOT NULL,
    changed_at timestamptz NOT NULL,
    status     integer NOT NULL,
    author     text NOT NULL
);

INSERT INTO marketing_newest (record_no, version_id, changed_at, status, author)
SELECT DISTINCT ON (record_no) record_no, id, changed_at, status, author
FROM marketing_versions ORDER BY record_no, changed_at DESC, id DESC;

-- Adds the statement's new versions and takes away its old ones. Keys are taken in order,
-- so two statements that touch the same counts lock them in the same order. A new version
-- is a company's newest when it is newer than the one recorded; after an UPDATE or DELETE the
-- newest of the companies it touched are read again from their versions.
CREATE FUNCTION count_marketing_versions() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER AS $$
BEGIN
    IF TG_OP = 'TRUNCATE' THEN
        TRUNCATE marketing_day_counts, marketing_newest;
        RETURN NULL;
    END IF;
    IF TG_OP = 'INSERT' THEN
        INSERT INTO marketing_newest AS n (record_no, version_id, changed_at, status, author)
        SELECT DISTINCT ON (record_no) record_no, id, changed_at, status, author
          FROM new_versions ORDER BY record_no, changed_at DESC, id DESC
        ON CONFLICT (record_no) DO UPDATE
            SET version_id = EXCLUDED.version_id, changed_at = EXCLUDED.changed_at,
                status = EXCLUDED.status, author = EXCLUDED.author
            WHERE (EXCLUDED.changed_at, EXCLUDED.version_id) > (n.changed_at, n.version_id);
    ELSE
        DELETE FROM marketing_newest WHERE record_no IN (SELECT record_no FROM old_versions);
        INSERT INTO marketing_newest (record_no, version_id, changed_at, status, author)
        SELECT DISTINCT ON (record_no) record_no, id, changed_at, status, author
          FROM marketing_versions
         WHERE record_no IN (SELECT record_no FROM old_versions)
         ORDER BY record_no, changed_at DESC, id DESC
        ON CONFLICT (record_no) DO NOTHING;
    END IF;
    IF TG_OP = 'UPDATE' THEN
        -- A version moved to another company makes that company's newest read again too.
        DELETE FROM marketing_newest WHERE record_no IN (SELECT record_no FROM new_versions);
        INSERT INTO marketing_newest (record_no, version_id, changed_at, status, author)
        SELECT DISTINCT ON (record_no) record_no, id, changed_at, status, author
          FROM marketing_versions
         WHERE record_no IN (SELECT record_no FROM new_versions)
         ORDER BY record_no, changed_at DESC, id DESC;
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
REVOKE ALL ON marketing_day_counts, marketing_newest FROM PUBLIC, zorvik_team;
GRANT SELECT ON marketing_day_counts, marketing_newest TO zorvik_team;
REVOKE ALL ON FUNCTION marketing_day(timestamptz), count_marketing_versions() FROM PUBLIC;
